#include "Number_2Bit.h"

namespace Number_2Bit {

double cgFloat(const QVariant& number)
{
    return number.toDouble();
}

}  // namespace Number_2Bit
