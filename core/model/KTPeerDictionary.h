#pragma once
// Reading values out of a dictionary form that a client sent (descriptions, configuration JSON,
// change commands, file records). Every value is untrusted: a number may arrive as a number or as numeric text, and
// anything else (a null, a list where a number belongs, "nan", "inf", a negative count) is
// refused. Each reader gives nothing when the key is absent or the value refused, so the record's
// default for an absent key applies; a refused value also writes one rate-limited line naming the
// key. A JSON null reads as absent without a line.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstddef>
#include <memory>
#include <optional>

namespace KTPeerDictionary {

// A finite double.
std::optional<double> doubleValue(const QVariant& value);
// A whole number from 0 to 2^64 - 1; a fraction is cut toward zero.
std::optional<quint64> unsignedValue(const QVariant& value);
// Strict: a whole number from 0 to maximum carried as a number. Text, booleans, fractions and
// numbers out of range are refused: for values (a device number) where a lenient reading could
// address the wrong thing.
std::optional<quint64> strictUnsignedValue(const QVariant& value, quint64 maximum);
// A whole number that fits 64 signed bits; a fraction is cut toward zero.
std::optional<qint64> integerValue(const QVariant& value);
// A boolean, a number (not 0 is true) or the text true/false/yes/no or a numeric text.
std::optional<bool> boolValue(const QVariant& value);
// Text only; numbers are not turned into text.
std::optional<QString> textValue(const QVariant& value);
// A dictionary (QVariantMap, or QVariantHash as some readers produce).
std::optional<QVariantMap> dictionaryValue(const QVariant& value);
std::optional<QVariantList> listValue(const QVariant& value);

// The object of a peer's JSON text. Nothing, with a rate-limited line naming what (for example
// "configuration"), when the text does not parse or its top level is not an object; reason, when
// given, then receives why (for a message to the user).
std::optional<QVariantMap> dictionaryFromJSON(const QByteArray& json, const char* what, QString* reason = nullptr);

// The entries a dictionary form holds: every list element and every dictionary under a key, at any
// depth, counted without recursion (a peer chooses the depth). Counting stops once past limit,
// so the answer is then limit + 1.
std::size_t elementCount(const QVariant& value, std::size_t limit);
// True, with a rate-limited line naming what (for example "configuration"), when value holds more
// than limit entries as elementCount() counts them: checked before anything is built from it.
bool holdsTooManyElements(const QVariant& value, std::size_t limit, const char* what);

// Writes the rate-limited line for a refused value (also used for a refused list element).
void reportRefused(const QString& key, const QVariant& value);

// The value under the key, unless it is absent or null.
std::optional<QVariant> presentValue(const QVariantMap& dictionary, const QString& key);

template <class Reader>
auto valueForKey(const QVariantMap& dictionary, const QString& key, Reader reader) -> decltype(reader(QVariant()))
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
inline std::optional<quint64> strictUnsignedForKey(const QVariantMap& d, const QString& key, quint64 maximum)
{
    return valueForKey(d, key, [maximum](const QVariant& value) { return strictUnsignedValue(value, maximum); });
}
inline std::optional<qint64> integerForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, integerValue); }
inline std::optional<bool> boolForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, boolValue); }
inline std::optional<QString> textForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, textValue); }
inline std::optional<QVariantMap> dictionaryForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, dictionaryValue); }
inline std::optional<QVariantList> listForKey(const QVariantMap& d, const QString& key) { return valueForKey(d, key, listValue); }

// The records read (with reader, from each dictionary) out of a list found under the key, in order;
// an element that is not a dictionary is refused and left out.
template <class T, class Reader>
QList<std::shared_ptr<T>> recordsFromList(const QVariantList& list, const QString& key, Reader reader)
{
    QList<std::shared_ptr<T>> records;
    records.reserve(list.size());
    for (const QVariant& element : list) {
        if (const auto map = dictionaryValue(element))
            records.append(reader(*map));
        else
            reportRefused(key, element);
    }
    return records;
}

// recordsFromList() of the list under the key; an empty list when the key is absent or no list.
template <class T, class Reader>
QList<std::shared_ptr<T>> recordsForKey(const QVariantMap& dictionary, const QString& key, Reader reader)
{
    const auto list = listForKey(dictionary, key);
    return list ? recordsFromList<T>(*list, key, reader) : QList<std::shared_ptr<T>>();
}

}  // namespace KTPeerDictionary
