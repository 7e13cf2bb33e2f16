/*
 * Checks the value helpers: range mapping along linear, exponential and logarithmic curves,
 * tapered normalisation, note and frequency conversion, four-character codes, title casing and
 * collection conveniences, plus the parameter and split-complex records. Most tests run a table of
 * cases through one loop and stream each row's name or input into the failure message. The tests
 * share no state.
 */
#include "AUParameterTree.h"
#include "DSPSplitComplex.h"
#include "MappingHelpers.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace MappingHelpers;

namespace {

TEST(MappingHelpers, RangeMappings)
{
    struct Case {
        const char* name;
        double (*map)(double, ClosedRange<double>, ClosedRange<double>);
        double value;
        ClosedRange<double> from, to;
        double expected;
        double tolerance;
    };
    // Linear rows: 0.25 of [0, 1] onto [10, 20] is 10 + 0.25 × 10 = 12.5, and onto [20, 10] it is
    // 20 − 2.5 = 17.5, the same as the inverted mapping. The input 2 gives 30, so values outside
    // the source are extrapolated, not clamped. 632.4555 is 20 × 1000^0.5, the geometric midpoint
    // of [20, 20000], and the logarithmic row maps it back to 0.5.
    const std::vector<Case> cases{
        {"linear", mapped, 0.25, {0, 1}, {10, 20}, 12.5, 1e-12},
        {"linear onto a falling target", mapped, 0.25, {0, 1}, {20, 10}, 17.5, 1e-12},
        {"linear beyond the source", mapped, 2, {0, 1}, {10, 20}, 30, 1e-12},
        {"inverted", mappedInverted, 0.25, {0, 1}, {10, 20}, 17.5, 1e-12},
        {"exponential", mappedExp, 0.5, {0, 1}, {20, 20000}, 632.4555, 1e-3},
        {"logarithmic", mappedLog10, 632.4555, {20, 20000}, {0, 1}, 0.5, 1e-6},
        {"logarithm of a negative value is 0", mappedLog10, -5, {20, 20000}, {0, 1}, 0, 0},
        {"logarithm with a zero bound is 0", mappedLog10, 0, {0, 0}, {0, 1}, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.map(c.value, c.from, c.to), c.expected, c.tolerance) << c.name;

    // A zero-width source follows floating-point rules.
    EXPECT_TRUE(std::isinf(mapped(1.0, {0, 0}, {0, 1})));
    // The position divides by the source's zero width, so 1 gives infinity and 0 gives NaN;
    // nothing clamps or replaces the result.
    EXPECT_TRUE(std::isnan(mapped(0.0, {0, 0}, {0, 1})));
}

TEST(MappingHelpers, IntegerSourceMapping)
{
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // 64 of the 7-bit span 0..127 is 64/127, and 8192 of the 14-bit span 0..16383 lands just above
    // the middle of [−1, 1], at 1/16383.
    EXPECT_DOUBLE_EQ(mapped(std::int64_t{64}, ClosedRange<std::int64_t>{0, 127}, {0, 1}), 64.0 / 127.0);
    EXPECT_DOUBLE_EQ(mapped(std::int64_t{8192}, ClosedRange<std::int64_t>{0, 16383}, {-1, 1}), 2 * 8192.0 / 16383.0 - 1);
    // The whole 64-bit span: differences that overflow 64 bits still give the right position.
    EXPECT_DOUBLE_EQ(mapped(kMax, ClosedRange<std::int64_t>{kMin, kMax}, {0, 1}), 1.0);
    // 0 lies 2^63 above kMin in a span of 2^64 − 1, which rounds to exactly 0.5 in double.
    EXPECT_DOUBLE_EQ(mapped(std::int64_t{0}, ClosedRange<std::int64_t>{kMin, kMax}, {0, 1}), 0.5);
}

TEST(MappingHelpers, TaperedNormalisation)
{
    // The taper-2 expectations fit a power curve: (2.5/10)^(1/2) = 0.5, and denormalising squares
    // it back, 0.5² × 10 = 2.5. With taper 1 the mapping is linear.
    EXPECT_FLOAT_EQ(normalized(2.5f, {0, 10}, 2), 0.5f);
    EXPECT_FLOAT_EQ(denormalized(0.5f, {0, 10}, 2), 2.5f);
    EXPECT_FLOAT_EQ(normalized(7.5f, {5, 10}, 1), 0.5f);
    for (const float value : {0.0f, 1.0f, 3.3f, 10.0f})
        EXPECT_NEAR(denormalized(normalized(value, {0, 10}, 3), {0, 10}, 3), value, 1e-5) << value;
}

TEST(MappingHelpers, NoteAndFrequency)
{
    struct Case {
        std::int64_t note;
        float frequency;
    };
    // Each note is checked against A4 = 440 through the int64, float and uint8 overloads: 12 notes
    // up doubles the frequency (81 → 880) and 12 down halves it (57 → 220).
    for (const Case c : {Case{69, 440}, Case{81, 880}, Case{57, 220}, Case{60, 261.6256f}, Case{0, 8.175799f}}) {
        EXPECT_NEAR(midiNoteToFrequency(c.note, 440), c.frequency, 1e-3) << c.note;
        EXPECT_NEAR(midiNoteToFrequency(static_cast<float>(c.note), 440), c.frequency, 1e-3) << c.note;
        EXPECT_NEAR(midiNoteToFrequency(static_cast<std::uint8_t>(c.note), 440), c.frequency, 1e-3) << c.note;
        EXPECT_NEAR(frequencyToMIDINote(c.frequency, 440), static_cast<float>(c.note), 1e-4) << c.note;
    }
    EXPECT_FLOAT_EQ(frequencyToMIDINote(std::int64_t{880}, 440), 81);
    EXPECT_FLOAT_EQ(midiNoteToFrequency(std::int64_t{69}, 442), 442);
    // Extreme note numbers do not overflow on the way.
    EXPECT_EQ(midiNoteToFrequency(std::numeric_limits<std::int64_t>::min(), 440), 0.0f);
}

// The expected codes are the UTF-8 bytes in order, first byte highest; exactly four bytes are
// required, so three, five or zero bytes give nullopt, whatever the character count.
TEST(MappingHelpers, FourCharacterCodes)
{
    struct Case {
        QString text;
        std::optional<std::uint32_t> code;
    };
    const std::vector<Case> cases{
        {"abcd", 0x61626364u},
        {"AUfx", 0x41556678u},
        {"ab\xc3\xa9", 0x6162c3a9u},  // a two-byte character makes four bytes
        {"abc", std::nullopt},
        {"abcde", std::nullopt},
        {"", std::nullopt},
        {"abc\xc3\xa9", std::nullopt},  // four characters, five bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(fourCC(c.text), c.code) << c.text.toStdString();
}

TEST(MappingHelpers, TitleCase)
{
    struct Case {
        QString text;
        QString expected;
    };
    const std::vector<Case> cases{
        {"midiNoteToFrequency", "Midi Note To Frequency"},
        {"MIDIQN", "M I D I Q N"},
        {"hello", "Hello"},
        {"  two WORDS here\n", "Two  W O R D S Here"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titleCase(c.text), c.expected) << c.text.toStdString();
}

TEST(MappingHelpers, CollectionConveniences)
{
    EXPECT_EQ(zeros<QList<float>>(3), (QList<float>{0, 0, 0}));
    EXPECT_EQ(zeros<std::vector<int>>(0), std::vector<int>{});
    // The count is signed, and a negative one yields an empty container.
    EXPECT_EQ(zeros<std::vector<int>>(-2), std::vector<int>{}) << "a negative count gives nothing";

    EXPECT_TRUE(isNotEmpty(QStringList{"a"}));
    EXPECT_FALSE(isNotEmpty(QString()));

    const QList<int> values{1, 2, 3};
    EXPECT_TRUE(doesNotContain(values, 4));
    EXPECT_FALSE(doesNotContain(values, 2));
    EXPECT_TRUE(doesNotContain(QList<int>{}, 0));

    // These are the MIDI note-on and note-off status bytes with the channel bits zero.
    EXPECT_EQ(noteOnByte, 0x90);
    EXPECT_EQ(noteOffByte, 0x80);
}

TEST(AudioUnitParameters, DefaultOptionsAndTheParameterRecord)
{
    EXPECT_EQ(AudioUnitParameterOptions::defaultOptions().rawValue, 0xC2000000u);
    // Arguments run identifier, name, address, range, unit, options; the optional unit name, value
    // strings and dependent parameters stay unset.
    const AUParameter parameter = AUParameterTree::createParameter(
        "cutoff", "Cutoff", 7, {20, 20000}, 8, AudioUnitParameterOptions::defaultOptions());
    EXPECT_EQ(parameter.identifier, "cutoff");
    EXPECT_EQ(parameter.name, "Cutoff");
    EXPECT_EQ(parameter.address, 7u);
    EXPECT_EQ(parameter.minValue, 20);
    EXPECT_EQ(parameter.maxValue, 20000);
    EXPECT_EQ(parameter.unit, 8u);
    EXPECT_TRUE(parameter.flags.contains(AudioUnitParameterOptions::isWritable | AudioUnitParameterOptions::canRamp));
    EXPECT_FALSE(parameter.unitName.has_value());
    EXPECT_FALSE(parameter.valueStrings.has_value());
    EXPECT_FALSE(parameter.dependentParameters.has_value());
}

TEST(DSPSplitComplex, BuffersHoldTheValuesAndANegativeCountGivesNone)
{
    const DSPSplitComplex same(1.5f, 4);
    EXPECT_EQ(same.realp, (std::vector<float>(4, 1.5f)));
    EXPECT_EQ(same.imagp, (std::vector<float>(4, 1.5f)));
    const DSPSplitComplex pair(1, -2, 3);
    EXPECT_EQ(pair.realp, (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(pair.imagp, (std::vector<float>{-2, -2, -2}));
    // With one value and a count of −1, both buffers are empty.
    const DSPSplitComplex none(1, -1);
    EXPECT_TRUE(none.realp.empty());
    EXPECT_TRUE(none.imagp.empty());
}

}  // namespace
