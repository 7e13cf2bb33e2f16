#pragma once
// Reading property lists (XML or binary) that a peer sent, into Qt values: dictionary ->
// QVariantMap, array -> QVariantList, string -> QString, integer -> qlonglong, real -> double,
// boolean -> bool, date -> QDateTime (UTC), data -> QByteArray, UID -> qulonglong.

#include <QVariant>

#include <cstdint>
#include <optional>
#include <span>

namespace KTPropertyList {

// Nesting deeper than this is refused: no real description comes near it, and it bounds the
// recursion on input a peer controls.
inline constexpr int kMaxDepth = 64;

// Nothing when the bytes are not a whole property list (or nest too deep).
std::optional<QVariant> parse(std::span<const std::uint8_t> data);

}  // namespace KTPropertyList
