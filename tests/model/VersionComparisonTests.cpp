/*
 * Checks the version comparison helpers against one table: each case is compared in both
 * directions, and each boolean wrapper must agree with the sign of the result. Separate cases then
 * cover the main-version prefix, the update check, removing the last character and 8-bit binary
 * text.
 */
#include "StringUtilities.h"

#include <gtest/gtest.h>

namespace {

// One comparison case, where expected is the sign of comparing receiver to version: 1 for newer,
// -1 for older, 0 for equal.
struct VersionCase {
    const char* receiver;
    const char* version;
    int expected;
};

TEST(VersionComparison, ComparesComponentsAsIntegersAndReadsTheRestAsZero)
{
    // The expectations fix the rules. Components split on '.' and compare as numbers, so "2.10"
    // beats "2.9". Any component that is missing or is not a plain signed 64-bit integer reads 0.
    // For example, "2.1b" reads as 2.0, which is older than 2.1, giving -1.
    const VersionCase cases[] = {
        {"2.1", "2.1", 0},
        {"2.2", "2.1", 1},
        {"2.1.0", "2.1", 0},
        {"2.1", "2.1.0.0", 0},
        {"2.10", "2.9", 1},
        {"3", "2.9", 1},
        {"2.1b", "2.1", -1},
        {"+2", "2", 0},
        {"-1", "0", -1},
        {"", "0.0", 0},
        {"2..1", "2.0.1", 0},
        {"2.1", "2.1.1", -1},
        {"02.001", "2.1", 0},
        {" 2", "2", -1},                                  // a space makes the component unreadable
        {"2.+", "2.0", 0},                                // a lone sign reads 0
        {"9223372036854775807", "9223372036854775806", 1},
        {"9223372036854775808", "1", -1},                 // out of range reads 0
        {"-9223372036854775808", "-9223372036854775807", -1},
        {"\u0663", "1", -1},                              // only ASCII digits count
    };
    for (const auto& c : cases) {
        const QString receiver = QString::fromUtf8(c.receiver);
        const QString version = QString::fromUtf8(c.version);
        SCOPED_TRACE(std::string(c.receiver) + " vs " + c.version);
        EXPECT_EQ(Utilities::compareToVersion(receiver, version), c.expected);
        // Swapping the arguments must flip the sign, so every case also checks antisymmetry.
        EXPECT_EQ(Utilities::compareToVersion(version, receiver), -c.expected);
        EXPECT_EQ(Utilities::isNewerThanVersion(receiver, version), c.expected == 1);
        EXPECT_EQ(Utilities::isOlderThanVersion(receiver, version), c.expected == -1);
        EXPECT_EQ(Utilities::isEqualToVersion(receiver, version), c.expected == 0);
        // The "or" forms are exact negations: equal-or-older holds whenever the result is not 1.
        EXPECT_EQ(Utilities::isEqualOrOlderThanVersion(receiver, version), c.expected != 1);
        EXPECT_EQ(Utilities::isEqualOrNewerThanVersion(receiver, version), c.expected != -1);
    }
}

TEST(VersionComparison, MainVersionAndUpdateCheck)
{
    // Keeps the first n components. Asking for more components than exist, or for n <= 0, gives
    // nullopt.
    EXPECT_EQ(Utilities::getMainVersionWithIntegerCount("2.1.3", 2), std::optional<QString>("2.1"));
    EXPECT_EQ(Utilities::getMainVersionWithIntegerCount("2.1.3", 3), std::optional<QString>("2.1.3"));
    EXPECT_EQ(Utilities::getMainVersionWithIntegerCount("2.1.3", 4), std::nullopt);
    EXPECT_EQ(Utilities::getMainVersionWithIntegerCount("2.1.3", 0), std::nullopt);
    EXPECT_EQ(Utilities::getMainVersionWithIntegerCount("2.1.3", -1), std::nullopt);

    // True here because both main versions are "2.1" and 2.1.5 is newer. The three false cases
    // each break one of those conditions.
    EXPECT_TRUE(Utilities::needsToUpdateToVersion("2.1.3", "2.1.5", 2));
    EXPECT_FALSE(Utilities::needsToUpdateToVersion("2.1", "3.0", 2));      // main versions differ
    EXPECT_FALSE(Utilities::needsToUpdateToVersion("2.1.5", "2.1.3", 2));  // already newer
    EXPECT_FALSE(Utilities::needsToUpdateToVersion("2", "2.1", 2));        // too few components
}

TEST(StringHelpers, LastCharacterAndBinaryText)
{
    EXPECT_EQ(Utilities::stringByRemovingLastCharacter("abc"), std::optional<QString>("ab"));
    EXPECT_EQ(Utilities::stringByRemovingLastCharacter("a"), std::optional<QString>(""));
    EXPECT_EQ(Utilities::stringByRemovingLastCharacter(""), std::nullopt);

    // All eight bits are written, most significant first and zero-padded: 5 becomes "00000101".
    EXPECT_EQ(Utilities::binaryStringFromUint8(5), "00000101");
    EXPECT_EQ(Utilities::binaryStringFromUint8(0), "00000000");
    EXPECT_EQ(Utilities::binaryStringFromUint8(0x80), "10000000");
    EXPECT_EQ(Utilities::binaryStringFromUint8(0xFF), "11111111");
}

}  // namespace
