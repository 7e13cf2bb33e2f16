#pragma once
// Number helpers.

#include <QVariant>

namespace Number_2Bit {

// The number's value as a double (the coordinate type); 0 for a value that is not a number.
double cgFloat(const QVariant& number);

}  // namespace Number_2Bit
