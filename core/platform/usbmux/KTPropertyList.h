#pragma once
// Reading property lists (XML or binary) that a peer sent, into Qt values: dictionary ->
// QVariantMap, array -> QVariantList, string -> QString, integer -> qlonglong, real -> double,
// boolean -> bool, date -> QDateTime (UTC), data -> QByteArray, UID -> qulonglong.

#include <QVariant>

#include <cstdint>
#include <optional>
#include <span>

namespace KTPropertyList {

// Values nested in more levels than this (the top level is level 1) are refused: no real description comes near it, and it bounds the
// recursion on input a peer controls.
inline constexpr int kMaxDepth = 64;
// More values than this are refused. The parser underneath recurses once per level and copies a
// value shared by several references of a binary list once per reference, so a few hundred
// hostile bytes could otherwise exhaust the stack or expand without end. The shape of the input is
// checked against both limits before it reaches that parser.
inline constexpr std::size_t kMaxValues = 16384;

// Nothing when the bytes are not a whole property list, exceed the limits above, or hold a key or
// string with U+0000 (which the parser underneath cannot read back without aborting).
std::optional<QVariant> parse(std::span<const std::uint8_t> data);

}  // namespace KTPropertyList
