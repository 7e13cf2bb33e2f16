/*
 * Slicing helpers over QByteArrayView. Each result is a view into the caller's bytes, so it is
 * valid only while those bytes live.
 */
#include "KTBluetoothExtensions.h"

#include <cstring>

namespace KTBluetoothExtensions {

std::optional<QByteArrayView> returnTruncatedBytesIfLastBytesAreEqualTo(QByteArrayView receiver, QByteArrayView suffix)
{
    if (!receiver.endsWith(suffix))
        return std::nullopt;
    // For example, "ab||" with the suffix "||" gives a view of "ab", and "||" alone gives an empty
    // view.
    return receiver.first(receiver.size() - suffix.size());
}

QByteArrayView everythingButFirstByte(QByteArrayView receiver)
{
    return receiver.isEmpty() ? receiver : receiver.sliced(1);
}

QByteArrayView firstByte(QByteArrayView receiver)
{
    return receiver.first(receiver.isEmpty() ? 0 : 1);
}

std::optional<double> toDouble(QByteArrayView receiver)
{
    double value = 0;
    if (receiver.size() != static_cast<qsizetype>(sizeof value))
        return std::nullopt;
    // memcpy reads the eight bytes wherever they lie, with no alignment needed.
    std::memcpy(&value, receiver.data(), sizeof value);
    return value;
}

}  // namespace KTBluetoothExtensions
