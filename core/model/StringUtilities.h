#pragma once
// String helpers and the comparison of dotted version strings.
//
// Versions compare component by component as signed 64-bit integers; a missing component and one
// that is not a plain integer (an optional sign and decimal digits only) both read 0, so the
// comparison never fails: "2.1.0" equals "2.1", "2.10" is newer than "2.9", "2.1b" is older than "2.1".

#include <QString>

#include <cstdint>
#include <optional>

namespace Utilities {

// -1 when the receiver is older than the version, 0 when the same, 1 when newer.
int compareToVersion(const QString& receiver, const QString& version);
bool isNewerThanVersion(const QString& receiver, const QString& version);
bool isOlderThanVersion(const QString& receiver, const QString& version);
bool isEqualToVersion(const QString& receiver, const QString& version);
bool isEqualOrOlderThanVersion(const QString& receiver, const QString& version);
bool isEqualOrNewerThanVersion(const QString& receiver, const QString& version);

// The first count components joined with "."; nothing when count < 1 or there are fewer components.
std::optional<QString> getMainVersionWithIntegerCount(const QString& receiver, std::int64_t count);
// True when both versions have equal main versions of count components and version is newer.
bool needsToUpdateToVersion(const QString& receiver, const QString& version, std::int64_t mainVersionIntegerCount);

// The string without its last UTF-16 unit; nothing for an empty string.
std::optional<QString> stringByRemovingLastCharacter(const QString& string);
// Eight "0"/"1" characters, most significant bit first (5 gives "00000101").
QString binaryStringFromUint8(std::uint8_t value);

}  // namespace Utilities
