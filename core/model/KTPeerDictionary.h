#pragma once
// Reading values out of a dictionary form that a client sent (configuration JSON, change
// commands). Every value is untrusted: a number may arrive as a number or as numeric text, and
// anything else (a null, a list where a number belongs, "nan", "inf", a negative count) is
// refused. Each reader gives nothing when the key is absent or the value refused, so the record's
// default for an absent key applies; a refused value also writes one rate-limited line naming the
// key. A JSON null reads as absent without a line.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace KTPeerDictionary {

// A finite double.
std::optional<double> doubleValue(const QVariant& value);
// A whole number from 0 to 2^64 - 1; a fraction is cut toward zero.
std::optional<quint64> unsignedValue(const QVariant& value);
// A whole number that fits 64 signed bits; a fraction is cut toward zero.
std::optional<qint64> integerValue(const QVariant& value);
// A boolean, a number (not 0 is true) or the text true/false/yes/no or a numeric text.
std::optional<bool> boolValue(const QVariant& value);
// Text only; numbers are not turned into text.
std::optional<QString> textValue(const QVariant& value);
std::optional<QVariantMap> dictionaryValue(const QVariant& value);
std::optional<QVariantList> listValue(const QVariant& value);

// Writes the rate-limited line for a refused value (also used for a refused list element).
void reportRefused(const QString& key, const QVariant& value);

// The value under the key, unless it is absent or null.
std::optional<QVariant> presentValue(const QVariantMap& dictionary, const QString& key);

template <class T>
std::optional<T> valueForKey(const QVariantMap& dictionary, const QString& key,
                             std::optional<T> (*reader)(const QVariant&))
{
    const auto value = presentValue(dictionary, key);
    if (!value)
        return std::nullopt;
    auto result = reader(*value);
    if (!result)
        reportRefused(key, *value);
    return result;
}

inline std::optional<double> doubleForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, doubleValue); }
inline std::optional<quint64> unsignedForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, unsignedValue); }
inline std::optional<qint64> integerForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, integerValue); }
inline std::optional<bool> boolForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, boolValue); }
inline std::optional<QString> textForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, textValue); }
inline std::optional<QVariantMap> dictionaryForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, dictionaryValue); }
inline std::optional<QVariantList> listForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, listValue); }

// The records read (with reader, from each dictionary) out of the list under the key, in order;
// an element that is not a dictionary is refused and left out.
template <class T, class Reader>
QList<std::shared_ptr<T>> recordsForKey(const QVariantMap& dictionary, const QString& key, Reader reader)
{
    QList<std::shared_ptr<T>> records;
    const auto list = listForKey(dictionary, key);
    if (!list)
        return records;
    records.reserve(list->size());
    for (const QVariant& element : *list) {
        if (const auto map = dictionaryValue(element))
            records.append(reader(*map));
        else
            reportRefused(key, element);
    }
    return records;
}

}  // namespace KTPeerDictionary
