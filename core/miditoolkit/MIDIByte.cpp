/*
 * Formats one byte as hexadecimal text, so 10 becomes "0x0A".
 */
#include "MIDIByte.h"

QString MIDIByte::hex(std::uint8_t byte)
{
    return QStringLiteral("0x") + QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}
