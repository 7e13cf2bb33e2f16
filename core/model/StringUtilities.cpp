/*
 * compareToVersion splits both strings on dots, pads the shorter one with zeros and compares the
 * values that versionComponentValue reads. The version predicates and needsToUpdateToVersion are
 * built on its -1/0/1 result.
 */
#include "StringUtilities.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace Utilities {

namespace {

// A component as an integer: an optional sign and one or more ASCII digits, in the signed 64-bit
// range. Anything else reads 0.
std::int64_t versionComponentValue(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    // A bare sign leaves empty text and reads 0.
    if (text.isEmpty())
        return 0;
    // Accumulated as a negative number so that the most negative value fits too.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (unit < u'0' || unit > u'9')
            return 0;
        const int digit = unit - u'0';
        // Keeps value * 10 - digit at or above kMin. Division truncates toward zero, so the bound
        // is exact: with digit 8 it is (kMin + 8) / 10, and kMin itself is still reached.
        if (value < (kMin + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // "9223372036854775808" without a minus accumulates to kMin, which has no positive
    // counterpart, so it reads 0.
    if (value == kMin)
        return 0;
    return -value;
}

}  // namespace

int compareToVersion(const QString& receiver, const QString& version)
{
    // Equal text returns at once. Otherwise "2.1" against "2.1.0" walks three components, reads
    // the missing third as 0 and returns 0.
    if (receiver == version)
        return 0;
    const QStringList ours = receiver.split(u'.');
    const QStringList theirs = version.split(u'.');
    const qsizetype count = std::max(ours.size(), theirs.size());
    for (qsizetype index = 0; index < count; ++index) {
        const std::int64_t a = index < ours.size() ? versionComponentValue(ours.at(index)) : 0;
        const std::int64_t b = index < theirs.size() ? versionComponentValue(theirs.at(index)) : 0;
        if (a < b)
            return -1;
        if (a > b)
            return 1;
    }
    return 0;
}

bool isNewerThanVersion(const QString& receiver, const QString& version)
{
    return compareToVersion(receiver, version) == 1;
}

bool isOlderThanVersion(const QString& receiver, const QString& version)
{
    return compareToVersion(receiver, version) == -1;
}

bool isEqualToVersion(const QString& receiver, const QString& version)
{
    return compareToVersion(receiver, version) == 0;
}

bool isEqualOrOlderThanVersion(const QString& receiver, const QString& version)
{
    return compareToVersion(receiver, version) != 1;
}

bool isEqualOrNewerThanVersion(const QString& receiver, const QString& version)
{
    return compareToVersion(receiver, version) != -1;
}

std::optional<QString> getMainVersionWithIntegerCount(const QString& receiver, std::int64_t count)
{
    const QStringList components = receiver.split(u'.');
    // A count larger than the number of components, such as 3 for "2.1", gives nothing.
    if (count < 1 || components.size() < count)
        return std::nullopt;
    return components.first(static_cast<qsizetype>(count)).join(u'.');
}

bool needsToUpdateToVersion(const QString& receiver, const QString& version, std::int64_t mainVersionIntegerCount)
{
    const auto ourMain = getMainVersionWithIntegerCount(receiver, mainVersionIntegerCount);
    const auto theirMain = getMainVersionWithIntegerCount(version, mainVersionIntegerCount);
    // Receiver "2.1.3", version "2.1.5" and count 2 share main "2.1" and the version is newer, so
    // this is true. Version "2.2.0" has a different main, so it is false.
    return ourMain && theirMain && isEqualToVersion(*ourMain, *theirMain) && isNewerThanVersion(version, receiver);
}

std::optional<QString> stringByRemovingLastCharacter(const QString& string)
{
    if (string.isEmpty())
        return std::nullopt;
    return string.first(string.size() - 1);
}

QString binaryStringFromUint8(std::uint8_t value)
{
    QString result(8, u'0');
    for (int bit = 0; bit < 8; ++bit) {
        // The mask moves right with the index, so index 0 holds the most significant bit.
        if (value & (0x80u >> bit))
            result[bit] = u'1';
    }
    return result;
}

}  // namespace Utilities
