#include "MIDIHelper.h"

#include <QStringDecoder>

std::uint32_t MIDIHelper::convertTo32Bit(std::uint8_t msb, std::uint8_t data1, std::uint8_t data2, std::uint8_t lsb)
{
    return std::uint32_t{msb} << 24 | std::uint32_t{data1} << 16 | std::uint32_t{data2} << 8 | lsb;
}

std::uint16_t MIDIHelper::convertTo16Bit(std::uint8_t msb, std::uint8_t lsb)
{
    return static_cast<std::uint16_t>(msb << 8 | lsb);
}

QString MIDIHelper::convertToString(std::span<const std::uint8_t> bytes)
{
    QString text;
    for (const std::uint8_t byte : bytes)
        text += QString::number(byte);
    return text;
}

std::optional<QString> MIDIHelper::convertToASCII(std::span<const std::uint8_t> bytes)
{
    // Stateless: a sequence cut at the end is an error, not something kept for a next call. A
    // leading byte-order mark is text like any other.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
