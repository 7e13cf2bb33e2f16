/*
 * Checks that a writer's packet carries between 1 and maximum values, and logs which limit was
 * broken when it does not.
 */
#include "KTWireRecord.h"

#include "KTLog.h"

bool KTWireRecord::valueCountFits(std::size_t count, std::size_t maximum)
{
    // The upper limit is tested first. With maximum 0, a nonzero count reports the size error and
    // a count of 0 reports the empty error.
    if (count > maximum) {
        qCWarning(lcConnection, "error, a MIDI command can't contain more than %zu values", maximum);
        return false;
    }
    if (count == 0) {
        qCWarning(lcConnection, "error, a MIDI command can't be empty");
        return false;
    }
    return true;
}
