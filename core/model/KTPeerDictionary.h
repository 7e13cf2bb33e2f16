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

std::optional<double> doubleForKey(const QVariantMap& dictionary, const QString& key);
std::optional<quint64> unsignedForKey(const QVariantMap& dictionary, const QString& key);
std::optional<qint64> integerForKey(const QVariantMap& dictionary, const QString& key);
std::optional<bool> boolForKey(const QVariantMap& dictionary, const QString& key);
std::optional<QString> textForKey(const QVariantMap& dictionary, const QString& key);
std::optional<QVariantMap> dictionaryForKey(const QVariantMap& dictionary, const QString& key);
std::optional<QVariantList> listForKey(const QVariantMap& dictionary, const QString& key);

// Writes the rate-limited line for a refused value (also used for a refused list element).
void reportRefused(const QString& key, const QVariant& value);

}  // namespace KTPeerDictionary
