#pragma once
// Byte-block helpers of the Bluetooth LE transport: the message end marker test and the type byte.
// Views in, views out: they run on every received chunk and copy nothing.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace KTBluetoothExtensions {

// The receiver without the suffix (possibly empty) when it ends with the suffix; nothing otherwise.
std::optional<QByteArrayView> returnTruncatedBytesIfLastBytesAreEqualTo(QByteArrayView receiver, QByteArrayView suffix);
// The bytes after the first; empty for an empty receiver.
QByteArrayView everythingButFirstByte(QByteArrayView receiver);
// The first byte as a one-byte view; empty for an empty receiver.
QByteArrayView firstByte(QByteArrayView receiver);
// Exactly eight bytes read as a double in host byte order; nothing for any other length.
std::optional<double> toDouble(QByteArrayView receiver);

}  // namespace KTBluetoothExtensions
