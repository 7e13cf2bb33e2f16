/*
 * Tests KTArpeggio by building arpeggios from pressed notes and checking the steps it generates:
 * note orders over octaves, pedal notes, refusal of builds past its step budget, step timing, and
 * the KTMIDISequence it keeps over those steps. pressed() turns note numbers into KTCCOrNote
 * values, arpeggio() sets octaves, pedal count and playing style and then the notes, and notesOf()
 * reads each step's note back in step order. Most cases also check that the sequence holds exactly
 * the arpeggio's steps.
 */
#include "KTArpeggio.h"
#include "KTLogCapture.h"
#include "KTMIDISequence.h"
#include "KTStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using Notes = QList<int>;

// Keeps the given order, so the tests can see that the arpeggio sorts notes itself; the channel
// defaults to 1.
QList<KTCCOrNote> pressed(const Notes& notes, quint8 channel = 1)
{
    QList<KTCCOrNote> result;
    for (int note : notes)
        result.append(KTCCOrNote(static_cast<quint8>(note), channel));
    return result;
}

// Dereferences every step, so each step in the list must be non-null.
Notes notesOf(const QList<std::shared_ptr<KTStep>>& steps)
{
    Notes notes;
    for (const auto& step : steps)
        notes.append(step->ccNumberOrNote().value);
    return notes;
}

// An arpeggio of the given notes, octaves and order, built once.
std::unique_ptr<KTArpeggio> arpeggio(const Notes& notes, qint64 octaves, KTArpeggioStyle style,
                                     KTArpeggioPlayingStyle playingStyle = KTArpeggioPlayingStyle::none,
                                     qint64 pedals = 1)
{
    auto arp = std::make_unique<KTArpeggio>(style);
    arp->setOctaves(octaves);
    arp->setNumberOfPinkyNotes(pedals);
    arp->setPlayingStyle(playingStyle);
    // Notes come last, so the build that counts happens once everything else is set; the "three
    // notes over 50000 octaves" case relies on large octaves being accepted while no notes are
    // held.
    arp->setPressedNotes(pressed(notes));
    return arp;
}

TEST(Arpeggio, NoteOrders)
{
    const struct {
        const char* name;
        KTArpeggioStyle style;
        Notes notes;
        qint64 octaves;
        Notes expected;
    } cases[] = {
        {"up", KTArpeggioStyle::up, {60, 64, 67}, 2, {60, 64, 67, 72, 76, 79}},
        {"down", KTArpeggioStyle::down, {60, 64, 67}, 2, {79, 76, 72, 67, 64, 60}},
        {"upDown", KTArpeggioStyle::upDown, {60, 64, 67}, 2, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64}},
        {"downUp", KTArpeggioStyle::downUp, {60, 64, 67}, 2, {79, 76, 72, 67, 64, 60, 64, 67, 72, 76}},
        {"upThenDown", KTArpeggioStyle::upThenDown, {60, 64, 67}, 2, {60, 64, 67, 72, 76, 79, 79, 76, 72, 67, 64, 60}},
        {"downThenUp", KTArpeggioStyle::downThenUp, {60, 64, 67}, 2, {79, 76, 72, 67, 64, 60, 60, 64, 67, 72, 76, 79}},
        {"converge", KTArpeggioStyle::converge, {60, 64, 67}, 2, {60, 79, 64, 76, 67, 72}},
        {"diverge", KTArpeggioStyle::diverge, {60, 64, 67}, 2, {72, 67, 76, 64, 79, 60}},
        {"converge, odd count", KTArpeggioStyle::converge, {60, 62, 64, 65, 67}, 1, {60, 67, 62, 65, 64}},
        {"upDown, one octave", KTArpeggioStyle::upDown, {67, 60, 64}, 1, {60, 64, 67, 64}},
        {"downUp, one octave", KTArpeggioStyle::downUp, {60, 64, 67}, 1, {67, 64, 60, 64}},
        {"upDown, a single note", KTArpeggioStyle::upDown, {60}, 1, {}},
        {"downUp, a single note", KTArpeggioStyle::downUp, {60}, 1, {}},
        {"equal notes keep both", KTArpeggioStyle::up, {64, 60, 64}, 1, {60, 64, 64}},
        {"capped at 127", KTArpeggioStyle::up, {120, 125}, 2, {120, 125, 127, 127}},
        {"negative octaves", KTArpeggioStyle::up, {60}, -3, {}},
        {"no notes", KTArpeggioStyle::upThenDown, {}, 2, {}},
    };
    // Each octave adds 12 to every note: with {60, 64, 67} and 2 octaves, up gives 60 to 79.
    // upDown does not repeat its ends (10 steps), upThenDown does (12). converge alternates from
    // the outer ends inward (60, 79, 64, ...), and diverge goes from the middle outward. A note
    // past 127 is capped: 125 + 12 gives 127.
    for (const auto& c : cases) {
        const auto arp = arpeggio(c.notes, c.octaves, c.style);
        EXPECT_EQ(notesOf(arp->steps()), c.expected) << c.name;
        ASSERT_TRUE(arp->sequence()) << c.name;
        EXPECT_EQ(arp->sequence()->steps(), arp->steps()) << c.name;
    }

    // {0} over 30 octaves gives 0 to 120 in 11 steps, and the other 19 steps are capped at 127,
    // for 30 in all.
    Notes high{0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120};
    high += Notes(19, 127);
    EXPECT_EQ(notesOf(arpeggio({0}, 30, KTArpeggioStyle::up)->steps()), high);

    // Raw values 0 to 8 are all styles. With 0 octaves each yields no steps, but a sequence still
    // exists, and it is empty.
    for (quint8 raw = 0; raw <= 8; ++raw) {
        const auto arp = arpeggio({60, 64}, 0, *KTArpeggioStyleFromRawValue(raw));
        EXPECT_TRUE(arp->steps().isEmpty()) << int(raw);
        ASSERT_TRUE(arp->sequence());
        EXPECT_TRUE(arp->sequence()->steps().isEmpty());
    }
    EXPECT_FALSE(KTArpeggioStyleFromRawValue(9));
}

TEST(Arpeggio, RandomOrderIsOnePermutationPerPass)
{
    // Three notes over 2 octaves make 6 distinct notes; random gives 100 passes, so 600 steps.
    const auto arp = arpeggio({67, 60, 64}, 2, KTArpeggioStyle::random);
    const Notes notes = notesOf(arp->steps());
    ASSERT_EQ(notes.size(), 600);
    const Notes everyNote{60, 64, 67, 72, 76, 79};
    // Guards against a "random" order that is always ascending: at least one pass must differ from
    // the sorted notes.
    bool anyOutOfOrder = false;
    for (qsizetype pass = 0; pass < 100; ++pass) {
        Notes block = notes.mid(pass * 6, 6);
        anyOutOfOrder = anyOutOfOrder || block != everyNote;
        std::sort(block.begin(), block.end());
        EXPECT_EQ(block, everyNote) << "pass " << pass;
    }
    EXPECT_TRUE(anyOutOfOrder) << "100 passes all in ascending order";

    // With a 16th start time, step i starts at i × 6, so the last of 600 steps starts at 599 × 6 =
    // 3594.
    arp->setStartTimeNote(KTMIDINoteLength16th);
    for (qsizetype i = 0; i < arp->steps().size(); ++i)
        ASSERT_EQ(arp->steps().at(i)->startQN(), static_cast<quint64>(i) * 6);
    EXPECT_EQ(arp->steps().constLast()->startQN(), 3594u);
}

TEST(Arpeggio, PedalNotes)
{
    const struct {
        const char* name;
        KTArpeggioStyle style;
        Notes notes;
        KTArpeggioPlayingStyle playingStyle;
        qint64 pedals;
        Notes expected;
    } cases[] = {
        {"thumb 1", KTArpeggioStyle::upDown, {60, 64, 67}, KTArpeggioPlayingStyle::thumb, 1, {60, 64, 60, 67, 60, 64}},
        {"pinky 1", KTArpeggioStyle::upDown, {60, 64, 67}, KTArpeggioPlayingStyle::pinky, 1, {67, 60, 67, 64, 67, 64}},
        {"middle", KTArpeggioStyle::upDown, {60, 64, 67}, KTArpeggioPlayingStyle::middle, 1, {64, 60, 64, 67}},
        {"thumb 2", KTArpeggioStyle::upDown, {60, 64, 67}, KTArpeggioPlayingStyle::thumb, 2, {60, 64, 67}},
        {"pinky 2", KTArpeggioStyle::up, {60, 64, 67, 71}, KTArpeggioPlayingStyle::pinky, 2, {71, 67, 60, 71, 67, 64}},
        {"thumb 0", KTArpeggioStyle::upDown, {60, 64, 67}, KTArpeggioPlayingStyle::thumb, 0, {60, 64, 67, 64}},
        {"thumb -2", KTArpeggioStyle::up, {60, 64, 67}, KTArpeggioPlayingStyle::thumb, -2, {60, 64, 67}},
        {"thumb more than there are", KTArpeggioStyle::up, {60, 64}, KTArpeggioPlayingStyle::thumb, 9, {}},
        {"middle of two", KTArpeggioStyle::up, {60, 64}, KTArpeggioPlayingStyle::middle, 1, {60, 64}},
        {"middle of one", KTArpeggioStyle::up, {60}, KTArpeggioPlayingStyle::middle, 1, {}},
        {"none", KTArpeggioStyle::down, {60, 64}, KTArpeggioPlayingStyle::none, 1, {64, 60}},
    };
    // Traced: "thumb 1" on upDown {60, 64, 67} takes 60 as the pedal and plays it before each of
    // the other upDown notes (64, 67, 64). "pinky 2" takes 71 and then 67 as pedals, before each
    // of 60 and 64. Zero or negative pedal counts leave the plain order. Asking for more pedals
    // than there are notes, or a middle of one note, gives no steps.
    for (const auto& c : cases) {
        const auto arp = arpeggio(c.notes, 1, c.style, c.playingStyle, c.pedals);
        EXPECT_EQ(notesOf(arp->steps()), c.expected) << c.name;
        EXPECT_EQ(arp->sequence()->steps(), arp->steps()) << c.name;
        for (const auto& step : arp->steps()) {
            // Before any start time is set, every step starts at 6 and lasts a 16th.
            EXPECT_EQ(step->startQN(), 6u) << c.name;
            EXPECT_EQ(step->length(), KTMIDINoteLength16th) << c.name;
        }
    }
    EXPECT_EQ(stringValue(KTArpeggioPlayingStyle::pinky), "Pinky");
    // Playing styles stop at raw value 3.
    EXPECT_FALSE(KTArpeggioPlayingStyleFromRawValue(4));
}

TEST(Arpeggio, BuildsPastTheStepBudgetAreRefusedAndWhatIsHeldStays)
{
    // Captured by reference in the last case's lambda, so it must outlive the cases array.
    const Notes twoThousand = Notes(1000, 60) + Notes(1000, 61);
    const struct {
        const char* name;
        std::function<std::unique_ptr<KTArpeggio>()> arrange;
        std::function<void(KTArpeggio&)> write;
        std::function<bool(const KTArpeggio&)> fieldKept;
    } cases[] = {
        {"2^40 octaves of one note", [] { return arpeggio({60}, 1, KTArpeggioStyle::up); },
         [](KTArpeggio& arp) { arp.setOctaves(qint64(1) << 40); }, [](const KTArpeggio& arp) { return arp.octaves() == 1; }},
        {"100 random passes over 437 octaves of three notes", [] { return arpeggio({60, 64, 67}, 437, KTArpeggioStyle::up); },
         [](KTArpeggio& arp) { arp.setStyle(KTArpeggioStyle::random); },
         [](const KTArpeggio& arp) { return arp.style() == KTArpeggioStyle::up; }},
        {"three notes over 50000 octaves", [] { return arpeggio({}, 50000, KTArpeggioStyle::up); },
         [](KTArpeggio& arp) { arp.setPressedNotes(pressed({60, 64, 67})); },
         [](const KTArpeggio& arp) { return arp.pressedNotes().isEmpty(); }},
        {"1000 pedal notes before each of 1000 steps",
         [&] { return arpeggio(twoThousand, 1, KTArpeggioStyle::up, KTArpeggioPlayingStyle::none, 1000); },
         [](KTArpeggio& arp) { arp.setPlayingStyle(KTArpeggioPlayingStyle::thumb); },
         [](const KTArpeggio& arp) { return arp.playingStyle() == KTArpeggioPlayingStyle::none; }},
    };
    // Each case builds an accepted arpeggio, snapshots its steps and sequence, and then applies
    // one write whose build is over budget. The written field must keep its old value, and both
    // the steps and the sequence pointer must stay. The last case would be 1000 remaining notes,
    // each preceded by 1000 pedals: 1000 × 1001 steps.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto arp = c.arrange();
        const auto steps = arp->steps();
        // Compared by pointer below: a refused write must not replace the sequence object.
        const auto sequence = arp->sequence();
        // Created before the write, so it captures the system log line the refusal emits.
        KTLogCapture log;
        c.write(*arp);
        EXPECT_TRUE(c.fieldKept(*arp));
        EXPECT_EQ(arp->steps(), steps);
        EXPECT_EQ(arp->sequence(), sequence);
        EXPECT_TRUE(log.systemContains(QStringLiteral("refused an arpeggio of more than"))) << log.systemLines().join('\n').toStdString();
    }
}

TEST(Arpeggio, TheStyleGivenAtCreationIsTheOneUsed)
{
    // Until notes are pressed there are no steps and no sequence, since the sequence pointer is
    // null.
    KTArpeggio arp(KTArpeggioStyle::diverge);
    EXPECT_EQ(arp.style(), KTArpeggioStyle::diverge);
    EXPECT_TRUE(arp.steps().isEmpty());
    EXPECT_FALSE(arp.sequence());

    arp.setPressedNotes(pressed({60, 64, 67}));
    // diverge over one octave of three notes starts in the middle: 64, then 67, then 60.
    EXPECT_EQ(notesOf(arp.steps()), (Notes{64, 67, 60}));
}

TEST(Arpeggio, GeneratedStepsAndTheirSequence)
{
    KTArpeggio arp(KTArpeggioStyle::up);
    // Pressed on channel 9, yet the loop below expects every step on channel 1.
    arp.setPressedNotes(pressed({64, 60, 67}, 9));
    const auto sequence = arp.sequence();
    ASSERT_TRUE(sequence);
    EXPECT_EQ(notesOf(arp.steps()), (Notes{60, 64, 67}));
    for (const auto& step : arp.steps()) {
        EXPECT_EQ(step->startQN(), 6u);
        EXPECT_EQ(step->length(), KTMIDINoteLength16th);
        EXPECT_EQ(step->ccNumberOrNote().channel, 1);
    }
    EXPECT_EQ(sequence->playTickLength(), KTMIDINoteLength16th);
    EXPECT_EQ(sequence->steps(), arp.steps());
    // The sequence loops over the arpeggio's steps, not over 64 that are not there.
    EXPECT_EQ(sequence->length(), 3u);

    // An 8th start time spaces steps 12 apart, against 6 for a 16th.
    arp.setStartTimeNote(KTMIDINoteLength8th);
    EXPECT_EQ(arp.steps().at(2)->startQN(), 24u);
    EXPECT_EQ(arp.steps().at(1)->startQN(), 12u);
    // Setting the length alone does not change step lengths. Steps take the note duration, which
    // is recomputed from the percentage.
    arp.setLength(KTMIDINoteLengthQuarter);
    EXPECT_EQ(arp.steps().at(0)->length(), KTMIDINoteLength16th) << "steps take the note duration";
    EXPECT_EQ(arp.sequence(), sequence) << "timing writes keep the sequence";

    // Half of a quarter-note length gives 12. After setLength(16th) the steps take that 12, which
    // the test equates with an 8th. 0.05 gives 1, while 100 and NaN both give 255.
    arp.setNoteDurationInPercentageFromLength(0.5);
    EXPECT_EQ(arp.noteDurationInMIDIQN(), 12);
    arp.setLength(KTMIDINoteLength16th);
    EXPECT_EQ(arp.steps().at(0)->length(), KTMIDINoteLength8th);
    arp.setNoteDurationInPercentageFromLength(0.05);
    EXPECT_EQ(arp.noteDurationInMIDIQN(), 1);
    arp.setNoteDurationInPercentageFromLength(100.0);
    EXPECT_EQ(arp.noteDurationInMIDIQN(), 255);
    arp.setNoteDurationInPercentageFromLength(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(arp.noteDurationInMIDIQN(), 255);
    EXPECT_EQ(arp.steps().at(0)->length(), KTMIDINoteLength8th) << "the percentage leaves the steps alone";

    // The next rebuild (here on setOctaves) applies the 255 duration, and doubles the steps to 6.
    arp.setLength(KTMIDINoteLengthQuarter);
    arp.setOctaves(2);
    EXPECT_EQ(arp.sequence()->playTickLength(), KTMIDINoteLengthQuarter);
    EXPECT_EQ(arp.sequence()->length(), 6u);
    EXPECT_EQ(arp.steps().at(0)->length(), 255);
}

TEST(Arpeggio, PositionCarriesOverWhenItFitsTheNewSteps)
{
    KTArpeggio arp(KTArpeggioStyle::up);
    arp.setOctaves(2);
    arp.setPressedNotes(pressed({60, 62, 64, 65, 67, 69}));
    // Ten lies within the 12 steps of six notes over two octaves, so the style change keeps the
    // position.
    arp.sequence()->setPosition(10);
    arp.setStyle(KTArpeggioStyle::down);
    EXPECT_EQ(arp.sequence()->position(), 10u);

    // Six steps leave no position 10, so the position goes back to 0.
    arp.setOctaves(1);
    EXPECT_EQ(arp.sequence()->position(), 0u) << "position 10 lies past six steps";
}

TEST(Arpeggio, SetSequenceWithStyleEqualsOneBuild)
{
    KTArpeggio arp(KTArpeggioStyle::up);
    arp.setPressedNotes(pressed({60, 64, 67}));
    // Setting both styles at once must give the same steps as a fresh arpeggio built with them.
    arp.setSequenceWithStyle(KTArpeggioStyle::converge, KTArpeggioPlayingStyle::pinky);
    EXPECT_EQ(arp.style(), KTArpeggioStyle::converge);
    EXPECT_EQ(arp.playingStyle(), KTArpeggioPlayingStyle::pinky);
    EXPECT_EQ(notesOf(arp.steps()), notesOf(arpeggio({60, 64, 67}, 1, KTArpeggioStyle::converge,
                                                     KTArpeggioPlayingStyle::pinky)->steps()));
}

}  // namespace
