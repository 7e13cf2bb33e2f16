/*
 * Tests the note-value helpers and KTStep: note-length labels, musical durations with their
 * multipliers and raw values, shape raw values, octave moves of KTCCOrNote kept within 0 to 127,
 * the four-key dictionary form of a step, which dictionary values reading accepts, and which
 * changes reach the step's change block. Cases are tables looped over, with each case's name
 * attached to any failure.
 */
#include "KTCCOrNote.h"
#include "KTMIDINoteLength.h"
#include "KTMusicalDuration.h"
#include "KTStep.h"

#include <gtest/gtest.h>

namespace {

struct Note {
    int value;
    int channel;
};

// Checks both fields and tags any failure with the case name.
void expectNote(KTCCOrNote actual, Note expected, const char* name)
{
    EXPECT_EQ(actual.value, expected.value) << name;
    EXPECT_EQ(actual.channel, expected.channel) << name;
}

TEST(NoteValues, LabelsDurationsAndRawValues)
{
    const struct {
        int ticks;
        const char* label;
    } labels[] = {{3, "1/32"}, {4, "1/32T"}, {8, "1/16T"}, {64, "1/2T"}, {96, "1"}, {5, ""}, {0, ""}, {255, ""}};
    for (const auto& c : labels)
        EXPECT_EQ(stringValue(static_cast<KTMIDINoteLength>(c.ticks)), QLatin1String(c.label)) << c.ticks;

    const struct {
        int raw;
        const char* text;
        double multiplier;
    } durations[] = {{0, "1/32", 0.03125}, {1, "1/32 D", 0.046875}, {5, "1/8 D", 0.1875},
                     {6, "1/4", 0.25},     {10, "1", 1.0},          {11, "1 D", 1.5}};
    for (const auto& c : durations) {
        const auto duration = KTMusicalDurationFromRawValue(c.raw);
        ASSERT_TRUE(duration) << c.raw;
        EXPECT_EQ(description(*duration), QLatin1String(c.text));
        EXPECT_DOUBLE_EQ(multiplier(*duration), c.multiplier) << c.text;
    }
    // Raw values outside 0 to 11 give no duration; shape raw values stop at 2.
    EXPECT_FALSE(KTMusicalDurationFromRawValue(12));
    EXPECT_FALSE(KTMusicalDurationFromRawValue(-1));
    EXPECT_EQ(KTSequencerStepShapeFromRawValue(2), KTSequencerStepShape::shape2);
    EXPECT_FALSE(KTSequencerStepShapeFromRawValue(3));
}

TEST(NoteValues, OctaveTranspositionStaysWithinMidiRange)
{
    // up and down return a new note on channel 1: 60 + 12 = 72, while 60 + 120 clamps to 127.
    expectNote(KTCCOrNote(60, 5).up(1), {72, 1}, "up one octave moves to channel 1");
    expectNote(KTCCOrNote(60, 5).up(10), {127, 1}, "up past the top stops at 127");
    // A count of qint64 max must clamp to 127 rather than overflow.
    expectNote(KTCCOrNote(0, 5).up(std::numeric_limits<qint64>::max()), {127, 1}, "a huge count does not overflow");
    expectNote(KTCCOrNote(60, 5).down(2), {36, 1}, "down two octaves");
    // Below the bottom note the number stops at 0 rather than wrapping round to a high note.
    expectNote(KTCCOrNote(10, 5).down(1), {0, 1}, "down past the bottom stops at 0");

    // changeUp and changeDown change the note in place and keep its channel: 120 + 12 clamps to
    // 127 on channel 5.
    KTCCOrNote note(120, 5);
    note.changeUp(1);
    expectNote(note, {127, 5}, "changeUp keeps the channel");
    note = KTCCOrNote(60, 5);
    note.changeDown(2);
    expectNote(note, {36, 5}, "changeDown keeps the channel");
}

TEST(Step, DictionaryFormWritesFourKeysAndReadsDefaults)
{
    KTStep fresh;
    const QVariantMap written = fresh.dictionary();
    // A fresh step writes only length, ccNumberOrNote, value and startQN.
    EXPECT_EQ(written, (QVariantMap{{"length", 6u}, {"ccNumberOrNote", 0u}, {"value", 0u}, {"startQN", quint64(0)}}));

    KTStep step;
    step.setLength(KTMIDINoteLengthQuarter);
    step.setCcNumberOrNote(KTCCOrNote(64, 9));
    step.setValue(100);
    // 2^40 checks that startQN survives the round trip at full 64-bit width.
    step.setStartQN(quint64(1) << 40);
    step.setShape(KTSequencerStepShape::shape1);
    const auto back = KTSerializeableFromDictionary<KTStep>(step.dictionary());
    EXPECT_EQ(back->length(), KTMIDINoteLengthQuarter);
    // Neither the channel nor the shape is part of the form.
    expectNote(back->ccNumberOrNote(), {64, 1}, "read back");
    EXPECT_EQ(back->value(), 100);
    EXPECT_EQ(back->startQN(), quint64(1) << 40);
    EXPECT_EQ(back->shape(), KTSequencerStepShape::shape0);

    const auto empty = KTSerializeableFromDictionary<KTStep>({});
    EXPECT_EQ(empty->length(), KTMIDINoteLength16th);
    // Reading an empty dictionary gives note 20, although a fresh step writes 0.
    expectNote(empty->ccNumberOrNote(), {20, 1}, "empty dictionary");
    EXPECT_EQ(empty->value(), 0);
    EXPECT_EQ(empty->startQN(), 0u);
    EXPECT_EQ(empty->shape(), KTSequencerStepShape::shape0);
}

// A value is read only when it fits its field; otherwise the default stays (length 6, note 20,
// value 0, shape0), while the other keys are still read. For example, a length of 300 is over a
// byte and is skipped, but value 5 is still taken.
TEST(Step, ReadsOnlyValuesThatFitTheirField)
{
    const struct {
        const char* name;
        QVariantMap dictionary;
        int length, note, value;
        KTSequencerStepShape shape;
    } cases[] = {
        {"shape 2", {{"shape", 2}}, 6, 20, 0, KTSequencerStepShape::shape2},
        {"shape 1 as a whole double", {{"shape", 1.0}}, 6, 20, 0, KTSequencerStepShape::shape1},
        {"shape 7", {{"shape", 7}}, 6, 20, 0, KTSequencerStepShape::shape0},
        {"shape -1", {{"shape", -1}}, 6, 20, 0, KTSequencerStepShape::shape0},
        {"length 300 does not fit a byte", {{"length", 300}, {"value", 5}}, 6, 20, 5, KTSequencerStepShape::shape0},
        {"value as text", {{"value", "100"}, {"length", 24}}, 24, 20, 0, KTSequencerStepShape::shape0},
        {"a fraction", {{"ccNumberOrNote", 60.5}, {"value", 7.0}}, 6, 20, 7, KTSequencerStepShape::shape0},
        {"a negative note", {{"ccNumberOrNote", -60}}, 6, 20, 0, KTSequencerStepShape::shape0},
        {"a boolean", {{"value", true}, {"ccNumberOrNote", 61}}, 6, 61, 0, KTSequencerStepShape::shape0},
    };
    // Shape takes whole numbers 0 to 2, including a whole double; text, fractions, negatives and
    // booleans are not read.
    for (const auto& c : cases) {
        const auto step = KTSerializeableFromDictionary<KTStep>(c.dictionary);
        EXPECT_EQ(step->length(), c.length) << c.name;
        EXPECT_EQ(step->ccNumberOrNote().value, c.note) << c.name;
        EXPECT_EQ(step->value(), c.value) << c.name;
        EXPECT_EQ(step->shape(), c.shape) << c.name;
    }
}

// Only changes to value reach the change block: length and start changes send nothing, and reading
// a dictionary reports the value it sets.
TEST(Step, ValueChangesReachTheChangeBlock)
{
    KTStep step;
    QList<QVariantMap> changes;
    step.setChangeBlock([&](KTStep& changed, const QVariantMap& change) {
        EXPECT_EQ(&changed, &step);
        changes.append(change);
    });
    step.setValue(42);
    step.setLength(KTMIDINoteLengthWhole);
    step.setStartQN(12);
    step.copyValuesFromDictionary({{"value", 7}}, {}, false);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0), (QVariantMap{{"value", 42u}}));
    EXPECT_EQ(changes.at(1), (QVariantMap{{"value", 7u}}));

    // A callback that replaces itself while it runs.
    int calls = 0;
    // The block clears itself while it is running, so the second setValue reaches nothing and
    // calls stays at 1.
    step.setChangeBlock([&](KTStep& changed, const QVariantMap&) {
        ++calls;
        changed.setChangeBlock({});
    });
    step.setValue(1);
    step.setValue(2);
    EXPECT_EQ(calls, 1);
}

}  // namespace
