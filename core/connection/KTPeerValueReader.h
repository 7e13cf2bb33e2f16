#pragma once
// Typed reads of values a peer sent (from JSON or a property list turned into QVariant). A value of
// the wrong kind reads as absent, exactly like a missing key (an invalid QVariant): a peer's
// mistakes never reach a record as a number posing as text or a string posing as a list.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace KTPeerValueReader {

std::optional<QString> text(const QVariant& value);

// A dictionary (QVariantMap, or QVariantHash as some readers produce).
std::optional<QVariantMap> dictionary(const QVariant& value);

std::optional<QVariantList> list(const QVariant& value);

// A whole number from 0 to maximum. Booleans, text, fractions, non-finite numbers and numbers out of
// range read as absent.
std::optional<std::uint64_t> unsignedNumber(const QVariant& value, std::uint64_t maximum);

}  // namespace KTPeerValueReader
