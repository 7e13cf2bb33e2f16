/*
 * Checks the fixed-width unsigned types MIDI::UInt4, UInt7, UInt9, UInt14 and UInt25, and the
 * MIDIClamping helpers. Plain construction, arithmetic and narrowing conversion raise
 * MIDIIntegerRangeError, whose kind is overflow or underflow and whose message names the width.
 * exactly returns an empty optional in the same cases, and clamping saturates. Later tests cover
 * bounds and storage size, stepping, a map encoding keyed by the width's name, 7-bit pairs, a
 * bipolar unit-interval mapping, nibbles, comparison and hashing.
 */
#include "MIDIClamping.h"
#include "MIDIFixedWidthUInt.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

namespace {

using Kind = MIDIIntegerRangeError::Kind;
using MIDIClamping::clamped;

// Runs what and checks that it raised the range report with this name and reason.
template <class What>
void expectReport(What what, Kind kind, const char* reason)
{
    try {
        what();
        ADD_FAILURE() << "no report, expected " << reason;
    } catch (const MIDIIntegerRangeError& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_STREQ(error.what(), reason);
        // The name depends only on the kind and is the same for every width; only the message
        // carries the width.
        EXPECT_STREQ(error.name(), kind == Kind::overflow ? "NSDecimalNumberOverflowException"
                                                          : "NSDecimalNumberUnderflowException");
    }
}

void expectOverflow7(auto what)
{
    expectReport(what, Kind::overflow, "UInt7 integer overflowed");
}

void expectUnderflow7(auto what)
{
    expectReport(what, Kind::underflow, "UInt7 integer underflowed");
}

TEST(MIDIFixedWidthUInt, ExactConstructionRaisesAtTheLimitsWhateverTheSourceType)
{
    EXPECT_EQ(MIDI::UInt7(127).value(), 127);
    EXPECT_EQ(MIDI::UInt7(std::int64_t{0}).value(), 0);
    EXPECT_EQ(MIDI::UInt7(std::uint16_t{64}).uInt8Value(), 64);
    expectOverflow7([] { MIDI::UInt7(128); });
    expectOverflow7([] { MIDI::UInt7(std::uint64_t{300}); });
    // (void): to clang a bare `T(a::b())` statement declares a variable named a::b.
    expectOverflow7([] { (void)MIDI::UInt7(std::numeric_limits<std::uint64_t>::max()); });
    expectUnderflow7([] { MIDI::UInt7(-1); });
    // The most negative 64-bit value is reported as an underflow and does not turn into a large
    // unsigned number.
    expectUnderflow7([] { (void)MIDI::UInt7(std::numeric_limits<std::int64_t>::min()); });

    // Floating point: truncated toward zero; above max or below 0 raises.
    EXPECT_EQ(MIDI::UInt7(126.9).value(), 126);
    EXPECT_EQ(MIDI::UInt7(127.0f).value(), 127);
    EXPECT_EQ(MIDI::UInt7(-0.0).value(), 0);
    // For UInt7 a fraction past a bound raises even though its truncation would fit: 127.5
    // overflows and -0.5 underflows.
    expectOverflow7([] { MIDI::UInt7(127.5); });
    expectUnderflow7([] { MIDI::UInt7(-0.5); });
    expectOverflow7([] { (void)MIDI::UInt7(std::numeric_limits<double>::infinity()); });
    expectUnderflow7([] { MIDI::UInt7(-std::numeric_limits<float>::infinity()); });
    // A source that is not a number has no value to truncate: it is refused, never cast.
    expectOverflow7([] { (void)MIDI::UInt7(std::numeric_limits<double>::quiet_NaN()); });

    // The 25-bit member compares the truncated number, so a fraction above max still fits.
    EXPECT_EQ(MIDI::UInt25(33554431.5).value(), 33554431u);
    expectReport([] { MIDI::UInt25(33554432.0); }, Kind::overflow, "UInt25 integer overflowed");
    expectReport([] { MIDI::UInt25(1e30); }, Kind::overflow, "UInt25 integer overflowed");
    // 16384 = 2^14 and 512 = 2^9 are each one past the max.
    expectReport([] { MIDI::UInt14(16384); }, Kind::overflow, "UInt14 integer overflowed");
    expectReport([] { MIDI::UInt4(-3); }, Kind::underflow, "UInt4 integer underflowed");
    expectReport([] { MIDI::UInt9(512.0); }, Kind::overflow, "UInt9 integer overflowed");

    // The free conversion functions act like the constructors: toMIDIUInt7 raises, and
    // toMIDIUInt14 truncates 300.7 to 300.
    expectOverflow7([] { toMIDIUInt7(200); });
    EXPECT_EQ(toMIDIUInt14(300.7).value(), 300);
}

TEST(MIDIFixedWidthUInt, ExactlyGivesNoneAndClampingPullsIntoRangeWithoutRaising)
{
    // exactly gives an empty optional wherever the constructor would raise, and truncates
    // fractions inside the range: 3.7 gives 3.
    EXPECT_FALSE(MIDI::UInt7::exactly(128));
    EXPECT_FALSE(MIDI::UInt7::exactly(-1));
    EXPECT_EQ(MIDI::UInt7::exactly(0)->value(), 0);
    EXPECT_EQ(MIDI::UInt7::exactly(std::uint64_t{127})->value(), 127);
    EXPECT_EQ(MIDI::UInt7::exactly(3.7)->value(), 3);
    EXPECT_EQ(MIDI::UInt7::exactly(127.0)->value(), 127);
    EXPECT_FALSE(MIDI::UInt7::exactly(127.5));
    EXPECT_FALSE(MIDI::UInt7::exactly(-0.5));
    EXPECT_FALSE(MIDI::UInt7::exactly(std::numeric_limits<double>::quiet_NaN()));
    // In float the 25-bit bound rounds up to 2^25, which must still give none, not a report.
    EXPECT_FALSE(MIDI::UInt25::exactly(33554432.0f));
    EXPECT_FALSE(toMIDIUInt14Exactly(-1));
    EXPECT_EQ(toMIDIUInt9Exactly(511)->value(), 511);

    EXPECT_EQ(MIDI::UInt7::clamping(300).value(), 127);
    EXPECT_EQ(MIDI::UInt7::clamping(-5).value(), 0);
    EXPECT_EQ(MIDI::UInt7::clamping(64).value(), 64);
    // Sources beyond the signed 64-bit range are clamped exactly too.
    EXPECT_EQ(MIDI::UInt7::clamping(std::numeric_limits<std::uint64_t>::max()).value(), 127);
    EXPECT_EQ(MIDI::UInt25::clamping(std::numeric_limits<std::int64_t>::min()).value(), 0u);
}

TEST(MIDIFixedWidthUInt, BoundsAndStorageOfEachMember)
{
    // Each max is 2^width - 1 and each midpoint is 2^(width - 1): 15; 127 and 64; 511; 16383 and
    // 8192; 33554431 and 16777216.
    EXPECT_EQ(MIDI::UInt4::max().value(), 15);
    EXPECT_EQ(MIDI::UInt4::bitWidth, 4);
    EXPECT_EQ(MIDI::UInt7::max().value(), 127);
    EXPECT_EQ(MIDI::UInt7::midpoint().value(), 64);
    EXPECT_EQ(MIDI::UInt7::bitWidth, 7);
    EXPECT_EQ(MIDI::UInt9::max().value(), 511);
    EXPECT_EQ(MIDI::UInt9::bitWidth, 9);
    EXPECT_EQ(MIDI::UInt14::max().value(), 16383);
    EXPECT_EQ(MIDI::UInt14::midpoint().value(), 8192);
    EXPECT_EQ(MIDI::UInt14::bitWidth, 14);
    EXPECT_EQ(MIDI::UInt25::max().value(), 33554431u);
    EXPECT_EQ(MIDI::UInt25::midpoint().value(), 16777216u);
    EXPECT_EQ(MIDI::UInt25::bitWidth, 25);
    EXPECT_EQ(MIDI::UInt14::min().value(), 0);
    EXPECT_EQ(MIDI::UInt7::max<double>(), 127.0);
    EXPECT_EQ(MIDI::UInt7::midpoint<int>(), 64);
    EXPECT_EQ(MIDI::UInt14::min<float>(), 0.0f);

    // Each type takes the smallest unsigned storage that holds its width: one, two or four bytes.
    // A Pair of two UInt7 takes two bytes.
    static_assert(sizeof(MIDI::UInt4) == 1 && sizeof(MIDI::UInt7) == 1 && sizeof(MIDI::UInt9) == 2
                  && sizeof(MIDI::UInt14) == 2 && sizeof(MIDI::UInt25) == 4 && sizeof(MIDI::UInt7::Pair) == 2);
    static_assert(TavironIntegerProtocol<MIDI::UInt4> && TavironIntegerProtocol<MIDI::UInt25>);

    EXPECT_EQ(MIDI::UInt7(64).description(), QStringLiteral("64"));
    EXPECT_EQ(MIDI::UInt25().description(), QStringLiteral("0"));
    EXPECT_EQ(MIDI::UInt14(9000).intValue(), 9000);
}

TEST(MIDIFixedWidthUInt, ArithmeticRaisesWhenTheResultLeavesTheRange)
{
    const MIDI::UInt7 hundred(100);
    EXPECT_EQ((hundred + MIDI::UInt7(27)).value(), 127);
    expectOverflow7([&] { (void)(hundred + MIDI::UInt7(28)); });
    // A plain integer operand mixes with the type, and / and % are integer division: 100 / 3 = 33
    // remainder 1.
    EXPECT_EQ((hundred + 20).value(), 120);
    EXPECT_EQ((hundred / MIDI::UInt7(3)).value(), 33);
    EXPECT_EQ((hundred % MIDI::UInt7(3)).value(), 1);
    EXPECT_EQ((MIDI::UInt7(3) * 40).value(), 120);
    // With a raw uint8_t on the left, the sum is checked against the byte's range, not 127: 200 +
    // 50 = 250 passes, while 200 + 100 = 300 raises below.
    const std::uint8_t sum = std::uint8_t{200} + MIDI::UInt7(50);
    EXPECT_EQ(sum, 250);
    MIDI::UInt7 ten(10);
    ten += MIDI::UInt7(5);
    EXPECT_EQ(ten.value(), 15);
    ten -= 5;
    EXPECT_EQ(ten.value(), 10);
    std::uint8_t storage = 20;
    storage *= MIDI::UInt7(3);
    EXPECT_EQ(storage, 60);

    // Past the storage integer nothing wraps: a difference below zero is an underflow, a division
    // by zero and a result or operand the storage cannot hold are reports as well.
    expectUnderflow7([] { (void)(MIDI::UInt7(10) - MIDI::UInt7(20)); });
    expectUnderflow7([] { (void)(std::uint8_t{10} - MIDI::UInt7(20)); });
    // Division or remainder by zero is reported with the overflow kind.
    expectOverflow7([] { (void)(MIDI::UInt7(10) / MIDI::UInt7(0)); });
    expectOverflow7([] { (void)(std::uint8_t{10} % MIDI::UInt7()); });
    expectOverflow7([] { (void)(std::uint8_t{200} + MIDI::UInt7(100)); });
    expectOverflow7([] { (void)(MIDI::UInt7(1) + 300); });
    // 33554431 squared is about 1.1e15, far past both 2^25 and 32-bit storage.
    expectReport([] { (void)(MIDI::UInt25(33554431u) * MIDI::UInt25(33554431u)); }, Kind::overflow,
                 "UInt25 integer overflowed");
}

TEST(MIDIFixedWidthUInt, SteppingGoesBothWaysWithinTheRange)
{
    // advanced takes a signed step and checks the result against 0 and the max.
    EXPECT_EQ(MIDI::UInt7(5).advanced(3).value(), 8);
    EXPECT_EQ(MIDI::UInt7(5).advanced(-1).value(), 4);
    EXPECT_EQ(MIDI::UInt7(127).advanced(-127).value(), 0);
    expectUnderflow7([] { MIDI::UInt7(0).advanced(-1); });
    expectOverflow7([] { MIDI::UInt7(120).advanced(10); });
    // distance is the other value minus this one: 20 - 100 = -80.
    EXPECT_EQ(MIDI::UInt7(100).distance(MIDI::UInt7(20)), -80);

    // ClosedRange and PartialRangeThrough include their upper bound. PartialRangeUpTo and Range
    // exclude it, so 12 clamps to 9 against an exclusive 10.
    EXPECT_EQ(clamped(12, MIDIClamping::ClosedRange<int>{0, 10}), 10);
    EXPECT_EQ(clamped(-3, MIDIClamping::PartialRangeFrom<int>{0}), 0);
    EXPECT_EQ(clamped(12, MIDIClamping::PartialRangeThrough<int>{10}), 10);
    EXPECT_EQ(clamped(12, MIDIClamping::PartialRangeUpTo<int>{10}), 9);
    EXPECT_EQ(clamped(12, MIDIClamping::Range<int>{0, 10}), 9);
    EXPECT_EQ(clamped(5, MIDIClamping::Range<int>{0, 10}), 5);
    EXPECT_EQ(clamped(0.5, MIDIClamping::ClosedRange<double>{-1.0, 1.0}), 0.5);
    // An exclusive bound of 0 leaves no unsigned value to clamp to, and that raises
    // std::range_error.
    EXPECT_THROW(clamped(5u, MIDIClamping::PartialRangeUpTo<unsigned>{0u}), std::range_error);
    const MIDI::UInt7 fifty(50);
    EXPECT_EQ(clamped(fifty, MIDIClamping::PartialRangeUpTo<MIDI::UInt7>{MIDI::UInt7(10)}).value(), 9);
    EXPECT_EQ(clamped(fifty, MIDIClamping::Range<MIDI::UInt7>{MIDI::UInt7(60), MIDI::UInt7(70)}).value(), 60);
    // With UInt7 bounds the same empty range is reported as a UInt7 underflow instead.
    expectUnderflow7([&] { clamped(fifty, MIDIClamping::PartialRangeUpTo<MIDI::UInt7>{MIDI::UInt7(0)}); });
}

TEST(MIDIFixedWidthUInt, KeyedFormKeepsTheStoredNumberUncheckedAgainstMax)
{
    // encoded is a one-entry map from the type's name to its number.
    EXPECT_EQ(MIDI::UInt7(64).encoded(), (QVariantMap{{"UInt7", 64}}));
    EXPECT_EQ(MIDI::UInt14(8192).encoded(), (QVariantMap{{"UInt14", 8192}}));

    const auto roundTrip = MIDI::UInt25::decoded(MIDI::UInt25(33554431u).encoded());
    ASSERT_TRUE(roundTrip);
    EXPECT_EQ(roundTrip->value(), 33554431u);

    // decoded checks the number against the storage type, not the width's max. 200 fits a byte and
    // is kept as it is; 300 does not fit and is refused below.
    const auto over = MIDI::UInt7::decoded({{"UInt7", 200}});
    ASSERT_TRUE(over);
    EXPECT_EQ(over->value(), 200);
    EXPECT_EQ(over->intValue(), 200);
    // A double with a whole value is accepted.
    EXPECT_EQ(MIDI::UInt7::decoded({{"UInt7", 64.0}})->value(), 64);

    // Refused: 300, an empty map, another width's key, -1, a fraction, text and a bool, each with
    // a non-empty error text.
    for (const QVariantMap& refused : {QVariantMap{{"UInt7", 300}}, QVariantMap{}, QVariantMap{{"UInt14", 3}},
                                       QVariantMap{{"UInt7", -1}}, QVariantMap{{"UInt7", 64.5}},
                                       QVariantMap{{"UInt7", "64"}}, QVariantMap{{"UInt7", true}}}) {
        QString error;
        EXPECT_FALSE(MIDI::UInt7::decoded(refused, &error)) << refused.value("UInt7").toString().toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(MIDIFixedWidthUInt, PairsBipolarValuesAndNibbles)
{
    using Pair = MIDI::UInt7::Pair;
    // A Pair is the high seven bits, then the low seven: 127 x 128 + 127 = 16383, and 64 x 128 =
    // 8192.
    EXPECT_EQ(MIDI::UInt14(Pair(MIDI::UInt7(127), MIDI::UInt7(127))).value(), 16383);
    EXPECT_EQ(MIDI::UInt14(Pair(MIDI::UInt7(64), MIDI::UInt7(0))).value(), 8192);
    EXPECT_EQ(MIDI::UInt14(8192).midiUInt7Pair(), Pair(MIDI::UInt7(64), MIDI::UInt7(0)));
    // 300 = 2 x 128 + 44, and the order of the two halves matters.
    EXPECT_EQ(MIDI::UInt14(300).midiUInt7Pair(), Pair(MIDI::UInt7(2), MIDI::UInt7(44)));
    EXPECT_EQ(Pair(MIDI::UInt7(2), MIDI::UInt7(44)).uInt14Value().value(), 300);
    EXPECT_NE(Pair(MIDI::UInt7(2), MIDI::UInt7(44)), Pair(MIDI::UInt7(44), MIDI::UInt7(2)));

    // -1, 0 and 1 map to 0, 8192 and 16383. The lower half is scaled by 8192 and the upper half by
    // 8191: -0.5 gives 8192 - 4096 = 4096, and 0.5 gives 8192 + 4095.5, cut to 12287. Inputs past
    // -1 or 1 clamp, and NaN gives the midpoint.
    const std::vector<std::pair<double, int>> toValue = {{-1.0, 0}, {-0.5, 4096}, {0.0, 8192}, {0.5, 12287},
                                                          {1.0, 16383}, {2.0, 16383}, {-3.0, 0}};
    for (const auto& [x, value] : toValue)
        EXPECT_EQ(MIDI::UInt14::bipolarUnitInterval(x).value(), value) << x;
    EXPECT_EQ(MIDI::UInt14::bipolarUnitInterval(0.5f).value(), 12287);
    EXPECT_EQ(MIDI::UInt14::bipolarUnitInterval(std::numeric_limits<double>::quiet_NaN()).value(), 8192);
    // The reverse uses the same halves: (12287 - 8192) / 8191 = 4095 / 8191, and (4096 - 8192) /
    // 8192 = -0.5.
    const std::vector<std::pair<int, double>> toInterval = {{0, -1.0}, {4096, -0.5}, {8192, 0.0},
                                                             {12287, 4095.0 / 8191.0}, {16383, 1.0}};
    for (const auto& [value, x] : toInterval)
        EXPECT_DOUBLE_EQ(MIDI::UInt14(value).bipolarUnitIntervalValue(), x) << value;

    // nibbles splits a byte into its high and low four bits, 0xA5 into 10 and 5; fromNibbles joins
    // them back.
    EXPECT_EQ(MIDIByte::nibbles(0xA5).high.value(), 10);
    EXPECT_EQ(MIDIByte::nibbles(0xA5).low.value(), 5);
    EXPECT_EQ(MIDIByte::nibbles(0x0F).high.value(), 0);
    EXPECT_EQ(MIDIByte::nibbles(0x0F).low.value(), 15);
    EXPECT_EQ(MIDIByte::fromNibbles(MIDI::UInt4(15), MIDI::UInt4(15)), 0xFF);
    EXPECT_EQ(MIDIByte::fromNibbles(MIDI::UInt4(10), MIDI::UInt4(5)), 0xA5);
}

TEST(MIDIFixedWidthUInt, ComparesHashesAndConvertsLikeItsStoredNumber)
{
    EXPECT_LT(MIDI::UInt9(3), MIDI::UInt9(400));
    EXPECT_GE(MIDI::UInt9(400), MIDI::UInt9(400));
    EXPECT_EQ(std::hash<MIDI::UInt14>()(MIDI::UInt14(77)), std::hash<MIDI::UInt14>()(MIDI::UInt14(77)));
    // Equal pairs hash alike and collapse into one; the swapped pair stays distinct, which leaves
    // two.
    std::unordered_set<MIDI::UInt7::Pair> pairs = {{MIDI::UInt7(1), MIDI::UInt7(2)}, {MIDI::UInt7(1), MIDI::UInt7(2)},
                                                   {MIDI::UInt7(2), MIDI::UInt7(1)}};
    EXPECT_EQ(pairs.size(), 2u);

    EXPECT_EQ(static_cast<int>(MIDI::UInt9(300)), 300);
    // integerExactly gives none when the target cannot hold the value: 300 is past 255.
    EXPECT_FALSE(MIDI::UInt9(300).integerExactly<std::uint8_t>());
    EXPECT_EQ(MIDI::UInt9(200).integerExactly<std::int16_t>(), 200);
    // Too narrow a target is a report, not a silently cut number.
    expectReport([] { (void)static_cast<std::uint8_t>(MIDI::UInt9(300)); }, Kind::overflow, "UInt9 integer overflowed");
}

}  // namespace
