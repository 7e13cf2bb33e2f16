/*
 * Formats a range value's four fields as one line of text.
 */
#include "KTBluetoothRangeValue.h"

QString KTBluetoothRangeValue::description() const
{
    return QString::asprintf("KTBluetoothRangeValue: ScreenID %i componentID %i and axisNumber %i with range %f",
                             int(screenID), int(componentID), int(axisNumber), rangeValue);
}
