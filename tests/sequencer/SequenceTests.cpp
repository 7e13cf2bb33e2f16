/*
 * Tests KTMIDISequence: its default state and dictionary, how setters re-time the steps, which
 * changes reach the owner's change block, how step changes are forwarded with their index, how
 * reading a dictionary rebuilds the steps, and how position observers are kept. startsOf and
 * expectedStarts turn a step layout into a list of start ticks so that a whole layout is checked
 * in one comparison. ChangeRecorder installs the sequence change block and keeps every message in
 * arrival order, so a test can check both which messages were sent and their order.
 */
#include "KTMIDISequence.h"

#include <gtest/gtest.h>

namespace {

// Start ticks in list order; a sequence with no steps gives an empty list.
QList<quint64> startsOf(const KTMIDISequence& sequence)
{
    QList<quint64> starts;
    for (const auto& step : sequence.steps())
        starts.append(step->startQN());
    return starts;
}

// The layout of evenly re-timed steps, where step i starts at i * tick; for example, count 3 and
// tick 6 give {0, 6, 12}, and count 0 gives an empty list.
QList<quint64> expectedStarts(quint64 count, quint64 tick)
{
    QList<quint64> starts;
    for (quint64 i = 0; i < count; ++i)
        starts.append(i * tick);
    return starts;
}

// Records every change message a sequence sends its owner.
struct ChangeRecorder {
    QList<QVariantMap> changes;
    void attach(KTMIDISequence& sequence)
    {
        // The block checks that the sender is the attached sequence. It captures the recorder and
        // the sequence by reference, so both must still exist whenever the sequence sends a
        // message.
        sequence.setSequenceChangeBlock([this, &sequence](KTMIDISequence& sender, const QVariantMap& change) {
            EXPECT_EQ(&sender, &sequence);
            changes.append(change);
        });
    }
};

// Step changes come wrapped as a one-entry "Steps" list of index and change, the same shape that
// carries many steps at once in the setNoteValueToAllSteps case below.
QVariantMap stepChange(qint64 index, const QVariantMap& change)
{
    return {{"Steps", QVariantList{QVariantMap{{"StepIndex", index}, {"Change", change}}}}};
}

TEST(StepSequence, NewSequenceAndItsDictionary)
{
    KTMIDISequence sequence;
    EXPECT_EQ(sequence.length(), 64u);
    EXPECT_TRUE(sequence.isLooping());
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(sequence.color().hxValue(), "#B62F33");
    // 64 steps spaced by the 16th tick of 6, so the last step starts at 63 * 6 = 378.
    EXPECT_EQ(startsOf(sequence), expectedStarts(64, 6));
    for (const auto& step : sequence.steps())
        EXPECT_EQ(step->length(), KTMIDINoteLength16th);

    const QVariantMap dictionary = sequence.dictionary();
    EXPECT_EQ(dictionary.value("length").toULongLong(), 64u);
    EXPECT_EQ(dictionary.value("playTickLength").toUInt(), 6u);
    EXPECT_EQ(dictionary.value("noteLength").toUInt(), 6u);
    EXPECT_EQ(dictionary.value("color").toString(), "#B62F33");
    EXPECT_EQ(dictionary.value("steps").toList().size(), 64);
    const QString uuid = dictionary.value("UUID").toString();
    // 36 characters is the hyphenated form without braces; comparing with toUpper() requires
    // upper-case hex.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_EQ(QUuid::fromString(uuid), sequence.identifier());
}

TEST(StepSequence, SettersRetimeAndSendTheirMessages)
{
    KTMIDISequence sequence;
    ChangeRecorder recorder;
    recorder.attach(sequence);

    // The 8th spacing of 12 moves the last start to 63 * 12 = 756 and also sets each step's
    // length.
    sequence.setPlayTickLength(KTMIDINoteLength8th);
    EXPECT_EQ(startsOf(sequence), expectedStarts(64, 12));
    EXPECT_EQ(sequence.steps().constLast()->length(), KTMIDINoteLength8th);
    sequence.setColor(KTColor::redColor());
    sequence.setPosition(3);
    sequence.setIsRunning(true);
    // Play tick length, colour, position and running state send nothing to the owner.
    EXPECT_TRUE(recorder.changes.isEmpty());

    sequence.setLength(16);
    sequence.setNoteLength(KTMIDINoteLengthQuarter);
    // Shortening the length keeps all 64 steps in the list.
    EXPECT_EQ(sequence.steps().size(), 64);
    // Only length and note length are reported, as "Length" and "Speed" in call order.
    ASSERT_EQ(recorder.changes.size(), 2);
    EXPECT_EQ(recorder.changes.at(0), (QVariantMap{{"Length", quint64(16)}}));
    EXPECT_EQ(recorder.changes.at(1), (QVariantMap{{"Speed", 24u}}));

    // Re-timing covers the first length steps; the rest keep their times.
    sequence.setPlayTickLength(KTMIDINoteLength16th);
    // With length 16, only steps 0 to 15 move to 0, 6, ..., 90; step 16 keeps 16 * 12 = 192 from
    // the 8th timing.
    EXPECT_EQ(startsOf(sequence).first(16), expectedStarts(16, 6));
    EXPECT_EQ(sequence.steps().at(16)->startQN(), 16u * 12u);
}

// Re-timing covers no more than the smaller of length and step count: with 3 steps and length
// 1000, only 0, 24 and 48 are written, and an empty list is left untouched.
TEST(StepSequence, RetimingNeverReachesPastTheSteps)
{
    KTMIDISequence sequence;
    sequence.setSteps(sequence.steps().first(3));
    sequence.setLength(1000);
    sequence.setPlayTickLength(KTMIDINoteLengthQuarter);
    EXPECT_EQ(startsOf(sequence), (QList<quint64>{0, 24, 48}));
    sequence.setSteps({});
    sequence.setPlayTickLength(KTMIDINoteLengthWhole);
    EXPECT_TRUE(sequence.steps().isEmpty());
}

TEST(StepSequence, StepChangesAreForwardedWithTheirIndex)
{
    KTMIDISequence sequence;
    ChangeRecorder recorder;
    recorder.attach(sequence);
    // Holds step 0 so that it can still be changed after setSteps drops it.
    const auto removed = sequence.steps().at(0);

    sequence.steps().at(5)->setValue(100);
    ASSERT_EQ(recorder.changes.size(), 1);
    EXPECT_EQ(recorder.changes.at(0), stepChange(5, {{"value", 100u}}));

    // mid(1) leaves 63 steps, so the removed step no longer reports to this sequence.
    sequence.setSteps(sequence.steps().mid(1));
    removed->setValue(9);
    EXPECT_EQ(recorder.changes.size(), 1) << "a step removed from the list reports nothing";

    // A step outliving its sequence reports to nobody.
    std::shared_ptr<KTStep> survivor;
    {
        KTMIDISequence gone;
        survivor = gone.steps().at(0);
    }
    // Changing a step whose sequence is destroyed must not reach the destroyed sequence.
    survivor->setValue(1);

    recorder.changes.clear();
    // One message lists all 63 steps; the last entry carries index 62 and note 60, and every step
    // also ends up on channel 1.
    sequence.setNoteValueToAllSteps(60);
    ASSERT_EQ(recorder.changes.size(), 1);
    const QVariantList entries = recorder.changes.at(0).value("Steps").toList();
    ASSERT_EQ(entries.size(), 63);
    EXPECT_EQ(entries.at(62).toMap(), (QVariantMap{{"StepIndex", qint64(62)}, {"Change", QVariantMap{{"note", 60u}}}}));
    for (const auto& step : sequence.steps()) {
        EXPECT_EQ(step->messageNoteValue(), 60);
        EXPECT_EQ(step->ccNumberOrNote().channel, 1);
    }
}

TEST(StepSequence, ReadingLeavesExactlyLengthSteps)
{
    KTMIDISequence original;
    // Builds a four-step sequence timed in 8ths, with one changed value, one changed note and a
    // non-default colour.
    original.setPlayTickLength(KTMIDINoteLength8th);
    original.setLength(4);
    original.setSteps(original.steps().first(4));
    original.steps().at(2)->setValue(99);
    original.steps().at(3)->setCcNumberOrNote(KTCCOrNote(61));
    original.setColor(KTColor::hx_colorWithHexString("#00FF00"));

    // Reading through the factory gives a new identifier while the steps, length, play tick length
    // and colour come back equal.
    const auto copy = KTSerializeableFromDictionary<KTMIDISequence>(original.dictionary());
    EXPECT_NE(copy->identifier(), original.identifier());
    EXPECT_EQ(copy->dictionary().value("steps"), original.dictionary().value("steps"));
    EXPECT_EQ(copy->length(), 4u);
    EXPECT_EQ(copy->playTickLength(), KTMIDINoteLength8th);
    EXPECT_EQ(copy->color().hxValue(), "#00FF00");

    KTMIDISequence sameIdentity;
    // copyValuesFromDictionary, by contrast, takes the UUID over from the dictionary.
    sameIdentity.copyValuesFromDictionary(original.dictionary(), {}, false);
    EXPECT_EQ(sameIdentity.identifier(), original.identifier());

    // Steps read from a dictionary report their changes like fresh ones.
    ChangeRecorder recorder;
    recorder.attach(*copy);
    copy->steps().at(1)->setValue(3);
    EXPECT_EQ(recorder.changes, (QList<QVariantMap>{stepChange(1, {{"value", 3u}})}));

    // Each case is a dictionary whose steps can't be used as they stand: the result is length
    // fresh steps spaced 6 apart. An unusable length falls back to 16, and a colour that is not
    // text falls back to the default.
    const struct {
        const char* name;
        QVariantMap dictionary;
        quint64 length;
        const char* color;
    } fresh[] = {
        {"length only", {{"length", 16}}, 16, "#B62F33"},
        {"nothing: 16 steps", {}, 16, "#B62F33"},
        {"three steps for length 4",
         {{"length", 4}, {"steps", QVariantList{QVariantMap(), QVariantMap(), QVariantMap()}}, {"color", "#00FF00"}},
         4,
         "#00FF00"},
        {"a step list holding a number",
         {{"length", 2}, {"steps", QVariantList{QVariantMap(), 5}}, {"color", 5}},
         2,
         "#B62F33"},
        // Reading makes "length" steps: a number no sequence needs counts as unusable.
        {"a length past the limit", {{"length", quint64(1) << 40}}, 16, "#B62F33"},
    };
    // A step read from an empty map would carry note 20 (see StepTests), so note 0 shows the steps
    // were made fresh.
    for (const auto& c : fresh) {
        const auto sequence = KTSerializeableFromDictionary<KTMIDISequence>(c.dictionary);
        EXPECT_EQ(sequence->length(), c.length) << c.name;
        EXPECT_EQ(startsOf(*sequence), expectedStarts(c.length, 6)) << c.name;
        EXPECT_EQ(sequence->color().hxValue(), QLatin1String(c.color)) << c.name;
        for (const auto& step : sequence->steps())
            EXPECT_EQ(step->ccNumberOrNote().value, 0) << c.name << ": fresh steps, not read ones";
    }

    // An unparsable UUID still leaves a non-null identifier, and a different one from before.
    KTMIDISequence badIdentity;
    const QUuid before = badIdentity.identifier();
    badIdentity.copyValuesFromDictionary({{"UUID", "not a uuid"}}, {}, false);
    EXPECT_FALSE(badIdentity.identifier().isNull());
    EXPECT_NE(badIdentity.identifier(), before);
}

TEST(StepSequence, ReadingSendsLengthAndSpeed)
{
    KTMIDISequence sequence;
    ChangeRecorder recorder;
    recorder.attach(sequence);
    // With true as the last argument, reading sends Length and then Speed, in the same form the
    // setters use.
    sequence.copyValuesFromDictionary({{"length", 8}, {"noteLength", 12}}, {}, true);
    EXPECT_EQ(recorder.changes, (QList<QVariantMap>{{{"Length", quint64(8)}}, {{"Speed", 12u}}}));
}

TEST(StepSequence, PositionObserversAreHeldWeaklyOncePerRegistrar)
{
    KTMIDISequence sequence;
    // Moves the position before anyone registers, so no observer has anything to hear yet.
    sequence.setPosition(1);

    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    QList<std::pair<int, quint64>> heard;
    sequence.registerForPositionChange(first, [&](KTMIDISequence& sender, quint64 position) {
        EXPECT_EQ(&sender, &sequence);
        heard.append({1, position});
    });
    // A second registration by the same registrar is ignored: -1 never appears in heard.
    sequence.registerForPositionChange(first, [&](KTMIDISequence&, quint64) { heard.append({-1, 0}); });
    // registerForChanges by a registrar that is already known adds no entry, so the count stays at
    // 2.
    sequence.registerForChanges(first, {}, {});
    sequence.registerForPositionChange(second, [&](KTMIDISequence&, quint64 position) { heard.append({2, position}); });
    EXPECT_EQ(sequence.registeredUIObjects().size(), 2);

    sequence.setPosition(7);
    EXPECT_EQ(heard, (QList<std::pair<int, quint64>>{{1, 7}, {2, 7}}));

    // The entry is held weakly: releasing second does not remove it until the next position change
    // prunes it.
    second.reset();
    EXPECT_EQ(sequence.registeredUIObjects().size(), 2) << "a gone observer stays until the next position change";
    sequence.setPosition(8);
    EXPECT_EQ(sequence.registeredUIObjects().size(), 1);
    EXPECT_EQ(heard.constLast(), (std::pair<int, quint64>{1, 8}));

    // Removing first clears its entry, leaving no observers.
    sequence.removeRegistrationForTempoChanges(first);
    EXPECT_TRUE(sequence.registeredUIObjects().isEmpty());

    // An observer that registers another from inside its callback.
    auto third = std::make_shared<int>(3);
    // The registration made inside the callback during the position-9 round must be in place by
    // the position-10 round.
    sequence.registerForPositionChange(first, [&](KTMIDISequence& sender, quint64) {
        sender.registerForPositionChange(third, [&](KTMIDISequence&, quint64 position) { heard.append({3, position}); });
    });
    sequence.setPosition(9);
    sequence.setPosition(10);
    EXPECT_EQ(heard.constLast(), (std::pair<int, quint64>{3, 10}));
}

}  // namespace
