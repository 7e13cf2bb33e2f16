#include "StringExtraction.h"

namespace StringExtraction {

QString representativeString(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

namespace {

// The bytes' hexadecimal text with a blank after every fourth byte.
void appendGroupedHex(QString& text, QByteArrayView bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            text += QLatin1Char(' ');
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += QLatin1Char(kDigits[byte >> 4]);
        text += QLatin1Char(kDigits[byte & 0xF]);
    }
}

// What is kept of long data: its beginning and its end.
constexpr qsizetype kDataDescriptionHeadBytes = 24;
constexpr qsizetype kDataDescriptionTailBytes = 8;

}  // namespace

QString dataDescription(QByteArrayView data)
{
    QString text;
    if (data.size() <= kDataDescriptionWholeBytes) {
        text += QLatin1Char('<');
        appendGroupedHex(text, data);
        text += QLatin1Char('>');
        return text;
    }
    text += QStringLiteral("{length = %1, bytes = 0x").arg(data.size());
    appendGroupedHex(text, data.first(kDataDescriptionHeadBytes));
    text += QStringLiteral(" ... ");
    appendGroupedHex(text, data.last(kDataDescriptionTailBytes));
    text += QLatin1Char('}');
    return text;
}

}  // namespace StringExtraction
