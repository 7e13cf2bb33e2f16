#pragma once
// A parameter record for plug-in style parameter trees: what a host needs to show and automate one
// value (identifier, name, address, range, unit, flags), and the factory that fills one in.

#include <QList>
#include <QString>
#include <QStringList>

#include "MappingHelpers.h"

#include <cstdint>
#include <optional>

// The unit a parameter's value is shown in, as the host numbers units (0 is a generic value).
using AudioUnitParameterUnit = std::uint32_t;

// The option flags of a parameter, 32 bits.
struct AudioUnitParameterOptions {
    static constexpr std::uint32_t isWritable = 1u << 31;
    static constexpr std::uint32_t isReadable = 1u << 30;
    static constexpr std::uint32_t canRamp = 1u << 25;

    // Writable, readable and rampable: a plain automatable parameter ("default" is a C++ keyword).
    static constexpr AudioUnitParameterOptions defaultOptions() { return {isWritable | isReadable | canRamp}; }

    bool contains(std::uint32_t flags) const { return (rawValue & flags) == flags; }
    bool operator==(const AudioUnitParameterOptions&) const = default;

    std::uint32_t rawValue = 0;
};

struct AUParameter {
    QString identifier;
    QString name;
    std::uint64_t address = 0;
    float minValue = 0;
    float maxValue = 0;
    AudioUnitParameterUnit unit = 0;
    std::optional<QString> unitName;
    AudioUnitParameterOptions flags;
    std::optional<QStringList> valueStrings;
    std::optional<QList<std::uint64_t>> dependentParameters;
};

namespace AUParameterTree {

// A parameter over range, with no unit name, value strings or dependent parameters.
AUParameter createParameter(const QString& identifier, const QString& name, std::uint64_t address,
                            MappingHelpers::ClosedRange<float> range, AudioUnitParameterUnit unit,
                            AudioUnitParameterOptions flags);

}  // namespace AUParameterTree
