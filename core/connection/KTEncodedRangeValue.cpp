/*
 * Builds one log line for a range value from its data wrapper, axis number, position and state.
 */
#include "KTEncodedRangeValue.h"

QString KTEncodedRangeValue::description() const
{
    return QString::asprintf("KTEncodedRangeValue: datawrapperID %llu and axisNumber %i with range %f andState %i",
                             static_cast<unsigned long long>(dataWrapperID), int(axisNumber), rangeValue, int(state));
}
