/*
 * Checks reading and writing of matrix rows and row lists as QVariantMap dictionaries. It covers
 * the defaults a missing or empty entry gives, what a round trip keeps, and when a whole list of
 * rows is refused. Refusing covers rows that are not dictionaries and lists past the shared step
 * budget, in which case the rows already held stay.
 */
#include "KTInputLimits.h"
#include "KTLogCapture.h"
#include "KTMIDISequence.h"
#include "KTMatrixSequence.h"
#include "KTMatrixSequences.h"
#include "KTMidiRangeContainer.h"
#include "KTMidiRangeValue.h"

#include <gtest/gtest.h>

namespace {

TEST(MatrixSequence, EmptyDictionaryGivesTheDefaultMembers)
{
    // A missing entry reads as channel 0, controller 20, control change, 64 steps and red.
    const auto matrix = KTMatrixSequence::fromDictionary({});
    ASSERT_TRUE(matrix->rangeContainer());
    EXPECT_EQ(matrix->rangeContainer()->channel(), 0u);
    EXPECT_EQ(matrix->rangeContainer()->controllerNumber(), 20u);
    EXPECT_EQ(matrix->rangeContainer()->signalType(), KTMidiRangeContainer::SignalTypeControlChange);
    EXPECT_TRUE(matrix->rangeContainer()->values().isEmpty());
    ASSERT_TRUE(matrix->stepSequence());
    EXPECT_EQ(matrix->stepSequence()->steps().size(), 64);
    EXPECT_EQ(matrix->color().hxValue(), "#FF0000");

    const QVariantMap dictionary = matrix->dictionary();
    // QVariantMap keeps its keys sorted, so the list has a fixed order.
    EXPECT_EQ(dictionary.keys(), (QStringList{"color", "rangeContainer", "stepSequence"}));
    EXPECT_EQ(dictionary.value("stepSequence").toMap().value("length").toULongLong(), 64u);

    // The sequence's own reading default applies inside a matrix too.
    EXPECT_EQ(KTMatrixSequence::fromDictionary({{"stepSequence", QVariantMap()}})->stepSequence()->steps().size(), 16);
}

TEST(MatrixSequence, RoundTripKeepsEverythingButTheSequenceIdentity)
{
    auto original = KTMatrixSequence::fromDictionary({{"color", "FF8000"}});
    EXPECT_EQ(original->color().hxValue(), "#FF8000");
    // With these arguments the container reads back as note signals on channel 3, controller 64,
    // with two values.
    original->setRangeContainer(KTMidiRangeContainer::containerWithDefaultValuesAndChannel(3, 64, true));
    original->stepSequence()->setPlayTickLength(KTMIDINoteLengthQuarter);
    original->stepSequence()->steps().at(10)->setValue(77);

    const auto copy = KTMatrixSequence::fromDictionary(original->dictionary());
    EXPECT_EQ(copy->color().hxValue(), "#FF8000");
    EXPECT_EQ(copy->rangeContainer()->channel(), 3u);
    EXPECT_EQ(copy->rangeContainer()->controllerNumber(), 64u);
    EXPECT_EQ(copy->rangeContainer()->signalType(), KTMidiRangeContainer::SignalTypeNote);
    EXPECT_EQ(copy->rangeContainer()->values().size(), 2);
    // Each read makes a new sequence identifier. The UUID key is therefore removed before the two
    // dictionaries are compared.
    EXPECT_NE(copy->stepSequence()->identifier(), original->stepSequence()->identifier());
    QVariantMap originalSteps = original->stepSequence()->dictionary();
    QVariantMap copiedSteps = copy->stepSequence()->dictionary();
    originalSteps.remove("UUID");
    copiedSteps.remove("UUID");
    EXPECT_EQ(copiedSteps, originalSteps);

    // Reading replaces the members; what a caller held stays as it was.
    const auto heldSequence = copy->stepSequence();
    // A number is no readable colour, so it falls back to red. With no stepSequence entry a new
    // default sequence replaces the old one.
    copy->copyValuesFromDictionary({{"color", 5}}, {}, false);
    EXPECT_NE(copy->stepSequence(), heldSequence);
    EXPECT_EQ(heldSequence->steps().at(10)->value(), 77);
    EXPECT_EQ(copy->color().hxValue(), "#FF0000");
}

TEST(MatrixSequences, ReadsAListOfDictionariesOnly)
{
    const struct {
        const char* name;
        QVariantMap dictionary;
        qsizetype count;
    } cases[] = {
        {"two rows", {{"sequences", QVariantList{QVariantMap(), QVariantMap()}}}, 2},
        {"a number", {{"sequences", 3}}, 0},
        {"nothing", {}, 0},
        {"a row that is no dictionary", {{"sequences", QVariantList{QVariantMap(), "row"}}}, 0},
    };
    for (const auto& c : cases) {
        const auto matrix = KTMatrixSequences::fromDictionary(c.dictionary);
        EXPECT_EQ(matrix->sequences().size(), c.count) << c.name;
        EXPECT_EQ(matrix->dictionary().value("sequences").toList().size(), c.count) << c.name;
    }
    EXPECT_EQ(KTMatrixSequences::fromDictionary({})->dictionary(), (QVariantMap{{"sequences", QVariantList()}}));

    const auto two = KTMatrixSequences::fromDictionary({{"sequences", QVariantList{QVariantMap{{"color", "#00FF00"}}, QVariantMap()}}});
    const auto back = KTMatrixSequences::fromDictionary(two->dictionary());
    ASSERT_EQ(back->sequences().size(), 2);
    EXPECT_EQ(back->sequences().at(0)->color().hxValue(), "#00FF00");
    // The second row was an empty dictionary, so it reads back as the default red.
    EXPECT_EQ(back->sequences().at(1)->color().hxValue(), "#FF0000");
}

TEST(MatrixSequences, RowsPastTheStepBudgetAreRefusedAndTheRowsHeldStay)
{
    // Each row asks for the longest sequence one row may read: a few dozen bytes, 16384 steps.
    const QVariantMap longest{{"stepSequence", QVariantMap{{"length", static_cast<qulonglong>(KTInputLimits::kMaxSequenceSteps)}}}};
    // The same longest row is copied count times.
    const auto rows = [&](qsizetype count) { return QVariantMap{{"sequences", QVariantList(count, longest)}}; };
    // The number of longest rows that fit within the matrix step budget.
    const qsizetype fitting = static_cast<qsizetype>(KTInputLimits::kMaxMatrixSteps / KTInputLimits::kMaxSequenceSteps);

    const auto matrix = KTMatrixSequences::fromDictionary(rows(fitting));
    EXPECT_EQ(matrix->sequences().size(), fitting);
    const auto held = matrix->sequences();

    KTLogCapture log;
    matrix->copyValuesFromDictionary(rows(200), {}, false);
    // The same row pointers, so a refused read leaves every held row in place.
    EXPECT_TRUE(matrix->sequences() == held);
    EXPECT_TRUE(log.systemContains(QStringLiteral("refused a matrix of 200 rows"))) << log.systemLines().join('\n').toStdString();
    // One row past the budget refuses the whole list.
    EXPECT_TRUE(KTMatrixSequences::fromDictionary(rows(fitting + 1))->sequences().isEmpty());
}

}  // namespace
