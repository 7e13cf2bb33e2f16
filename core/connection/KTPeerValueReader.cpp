/*
 * Reads peer-sent QVariants as typed optionals, accepting only the exact metatype each read
 * expects. Text and lists must already be QString and QVariantList. A dictionary may also arrive
 * as QVariantHash and is copied into a QVariantMap. Whole numbers may come from signed, unsigned
 * or floating types, each checked against 0 and the caller's maximum.
 */
#include "KTPeerValueReader.h"

#include <QVariantHash>

#include <cmath>

namespace KTPeerValueReader {

std::optional<QString> text(const QVariant& value)
{
    // Tested by typeId rather than by conversion, because QVariant would turn a number into text,
    // which this reader refuses.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QVariantMap> dictionary(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    // Hash keys are unique, so each entry lands under its own map key and none is overwritten.
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto entry = hash.cbegin(); entry != hash.cend(); ++entry)
            map.insert(entry.key(), entry.value());
        return map;
    }
    return std::nullopt;
}

std::optional<QVariantList> list(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return value.toList();
}

std::optional<std::uint64_t> unsignedNumber(const QVariant& value, std::uint64_t maximum)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qlonglong number = value.toLongLong();
        // The sign is checked before the cast. Otherwise -1 would become 2^64-1 and be judged
        // against the maximum as a huge count.
        if (number < 0 || static_cast<std::uint64_t>(number) > maximum)
            return std::nullopt;
        return static_cast<std::uint64_t>(number);
    }
    // Bool is not among these cases, so true and false fall to the default case and read as
    // absent.
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        if (number > maximum)
            return std::nullopt;
        return number;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // JSON may carry a whole number as a double; a fraction stands for no count at all.
        constexpr double twoToThe64 = 18446744073709551616.0;
        // 2^64 itself is excluded because converting it to uint64_t is undefined. For example, 3.0
        // passes, while 3.5, -1.0 and NaN read as absent.
        if (!std::isfinite(number) || number < 0 || number != std::floor(number) || number >= twoToThe64)
            return std::nullopt;
        const auto whole = static_cast<std::uint64_t>(number);
        if (whole > maximum)
            return std::nullopt;
        return whole;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace KTPeerValueReader
