#pragma once
// Readers for the sequencer's dictionary forms. A number is taken only when it converts exactly to
// the field's type (a whole number in range; 6.0 reads as 6, 6.5 and 300 do not fit a byte);
// text, booleans and numbers that do not fit count as absent, so the key's default applies. A
// refused value writes the model's rate-limited line.

#include "KTColor.h"
#include "KTPeerDictionary.h"

#include <QVariantList>
#include <QVariantMap>

#include <limits>
#include <optional>

namespace KTSequencerDictionary {

inline std::optional<quint8> byteForKey(const QVariantMap& dictionary, const QString& key)
{
    const auto number = KTPeerDictionary::strictUnsignedForKey(dictionary, key, 255);
    return number ? std::optional<quint8>(static_cast<quint8>(*number)) : std::nullopt;
}

inline std::optional<quint64> unsignedForKey(const QVariantMap& dictionary, const QString& key)
{
    return KTPeerDictionary::strictUnsignedForKey(dictionary, key, std::numeric_limits<quint64>::max());
}

// Every hexadecimal form the colour reader takes; a value that is not text gives the fallback.
inline KTColor colorForKey(const QVariantMap& dictionary, const QString& key, const KTColor& fallback)
{
    const auto text = KTPeerDictionary::textForKey(dictionary, key);
    return text ? KTColor::hx_colorWithHexString(*text) : fallback;
}

// The list under the key when every element is a dictionary; a list holding anything else is no
// list of records at all (one bad element would shift every index after it).
inline std::optional<QVariantList> dictionaryListForKey(const QVariantMap& dictionary, const QString& key)
{
    const auto list = KTPeerDictionary::listForKey(dictionary, key);
    if (!list)
        return std::nullopt;
    for (const QVariant& element : *list) {
        if (!KTPeerDictionary::dictionaryValue(element)) {
            KTPeerDictionary::reportRefused(key, element);
            return std::nullopt;
        }
    }
    return list;
}

}  // namespace KTSequencerDictionary
