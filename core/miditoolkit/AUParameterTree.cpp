/*
 * Copies each argument into a new AUParameter, splitting the closed range into its minimum and
 * maximum; the optional fields stay absent.
 */
#include "AUParameterTree.h"

namespace AUParameterTree {

AUParameter createParameter(const QString& identifier, const QString& name, std::uint64_t address,
                            MappingHelpers::ClosedRange<float> range, AudioUnitParameterUnit unit,
                            AudioUnitParameterOptions flags)
{
    AUParameter parameter;
    parameter.identifier = identifier;
    parameter.name = name;
    parameter.address = address;
    parameter.minValue = range.lowerBound;
    parameter.maxValue = range.upperBound;
    parameter.unit = unit;
    parameter.flags = flags;
    return parameter;
}

}  // namespace AUParameterTree
