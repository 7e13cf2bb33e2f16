/*
 * Drives the MIDI transport, clock and tempo listeners with hand-made real-time messages and
 * checks what their observers are told. A fixture sends every message through one
 * MIDITempoListener, stamped with a nanosecond time it advances itself. The tempo listener passes
 * clocks on to its clock listener, which turns start, stop, continue and clock bytes into play,
 * beat and quarter-note calls. Further tests cover tempo measurement, clock time-outs, unusable
 * times and timebases, trimming of the clock-time history, weakly held observers, and a clock
 * listener outliving its tempo listener.
 */
#include "MIDIClockListener.h"
#include "MIDISystemRealTimeListener.h"
#include "MIDITempoListener.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using velmora::test::processEventsFor;
using velmora::test::waitUntil;

namespace {

// Each message is a single status byte, passed to the listeners as a byte vector.
const std::vector<std::uint8_t> kClock{0xF8};
const std::vector<std::uint8_t> kStart{0xFA};
const std::vector<std::uint8_t> kContinue{0xFB};
const std::vector<std::uint8_t> kStop{0xFC};

// 120 bpm: 24 clocks per quarter note, two quarter notes per second, in nanoseconds.
constexpr std::uint64_t kClockInterval120 = 20'833'333;
// Time-out in seconds before incoming clock counts as gone; tests wait a few multiples of it.
constexpr double kShortTimeout = 0.05;

// Every observer interface at once; each call is written down, clock quanta only counted.
struct Recorder : MIDIBeatObserver, MIDITempoObserver, MIDISystemRealTimeObserver {
    // Every callback except receivedQuantum appends a line here, so tests can compare whole call
    // sequences.
    QStringList calls;
    int quanta = 0;
    // These fields hold the values from the latest receivedQuantum; its first argument is ignored.
    std::uint64_t lastQuantum = 0;
    std::uint8_t lastQuarterNote = 0;
    std::uint64_t lastBeat = 0;
    // Each reported tempo in bpm, in order, alongside the label written into calls.
    std::vector<double> tempos;

    void preparePlay(bool isContinue) override { calls << QString("preparePlay(%1)").arg(isContinue); }
    void startFirstBeat(bool isContinue) override { calls << QString("startFirstBeat(%1)").arg(isContinue); }
    void stopSRT() override { calls << "stop"; }
    void receivedBeatEvent(std::uint64_t beat) override { calls << QString("beat %1").arg(beat); }
    void receivedQuantum(std::uint64_t, std::uint8_t quarterNote, std::uint64_t beat, std::uint64_t quantum) override
    {
        ++quanta;
        lastQuarterNote = quarterNote;
        lastBeat = beat;
        lastQuantum = quantum;
    }
    void receivedQuarterNoteBeat(std::uint8_t quarterNote) override { calls << QString("quarter %1").arg(quarterNote); }

    void midiClockLeaderMode() override { calls << "leaderMode"; }
    void midiClockLeaderEnabled() override { calls << "leaderEnabled"; }
    void receivedTempo(double bpm, const QString& label) override
    {
        tempos.push_back(bpm);
        calls << "tempo " + label;
    }

    void startSRT(MIDISystemRealTimeListener&) override { calls << "SRT start"; }
    void stopSRT(MIDISystemRealTimeListener&) override { calls << "SRT stop"; }
    void continueSRT(MIDISystemRealTimeListener&) override { calls << "SRT continue"; }

    // Returns the calls so far and empties the list, so each check sees only what happened since
    // the last take.
    QStringList take() { return std::exchange(calls, {}); }
};

// A timebase of 1/1 makes the times passed in plain nanoseconds, which is how the tests count.
struct ClockFixture : ::testing::Test {
    MIDITempoListener tempo{0.5, 4, {[] { return MIDITimebaseInfo{1, 1}; }, kShortTimeout}};
    // Two recorders: one on the clock listener for transport and beats, one on the tempo listener
    // for tempo and leader-mode calls.
    std::shared_ptr<Recorder> beats = std::make_shared<Recorder>();
    std::shared_ptr<Recorder> tempoObserver = std::make_shared<Recorder>();
    // Times start at one second, so a time 1000 ns earlier than now stays positive.
    std::uint64_t now = 1'000'000'000;

    ClockFixture()
    {
        // Observers are held weakly by the listeners, so the fixture's shared_ptrs are what keep
        // them alive.
        tempo.clockListener()->addObserver(beats);
        tempo.addObserver(tempoObserver);
    }

    void send(const std::vector<std::uint8_t>& message) { tempo.receivedMIDISystemCommand(message, 7, now); }

    // count clock messages, one interval apart.
    void clocks(int count, std::uint64_t interval = kClockInterval120)
    {
        for (int i = 0; i < count; ++i) {
            // now advances before each send, so the first clock of a call comes one interval after
            // the previous time.
            now += interval;
            send(kClock);
        }
    }

    MIDIClockListener& clock() { return *tempo.clockListener(); }
};

TEST(MIDISystemRealTimeListener, TransportStateTable)
{
    using S = SRTState;
    struct Case {
        S before;
        std::uint8_t byte;
        S after;
        const char* told;
    };
    // The transport has three states. A stop while playing pauses, a second stop from paused
    // stops, and start or continue always lead to playing. Each transport byte is told to every
    // observer even when the state does not change; the other bytes are told to nobody.
    const std::vector<Case> cases{
        {S::stopped, 0xFA, S::playing, "SRT start"},   {S::stopped, 0xFB, S::playing, "SRT continue"},
        {S::stopped, 0xFC, S::stopped, "SRT stop"},    {S::playing, 0xFA, S::playing, "SRT start"},
        {S::playing, 0xFB, S::playing, "SRT continue"}, {S::playing, 0xFC, S::paused, "SRT stop"},
        {S::paused, 0xFA, S::playing, "SRT start"},    {S::paused, 0xFB, S::playing, "SRT continue"},
        {S::paused, 0xFC, S::stopped, "SRT stop"},     {S::playing, 0xF8, S::playing, nullptr},
        {S::paused, 0xFE, S::paused, nullptr},         {S::stopped, 0x90, S::stopped, nullptr},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh listener and two recorders, so its calls are checked alone and
        // both observers must receive the same call.
        MIDISystemRealTimeListener listener;
        auto first = std::make_shared<Recorder>();
        auto second = std::make_shared<Recorder>();
        listener.addObserver(first);
        listener.addObserver(second);
        listener.setState(c.before);
        listener.receivedMIDISystemCommand({c.byte, 0x00}, std::nullopt, std::nullopt);
        EXPECT_EQ(listener.state(), c.after) << int(c.byte);
        const QStringList expected = c.told ? QStringList{c.told} : QStringList{};
        EXPECT_EQ(first->calls, expected) << int(c.byte);
        EXPECT_EQ(second->calls, expected) << int(c.byte);
    }

    MIDISystemRealTimeListener listener;
    listener.receivedMIDISystemCommand({}, std::nullopt, std::nullopt);
    EXPECT_EQ(listener.state(), SRTState::stopped) << "a message without bytes changes nothing";
}

TEST_F(ClockFixture, StartThenClocksGiveQuarterNotesAndBeatsFromBeatZero)
{
    send(kStart);
    EXPECT_EQ(beats->take(), QStringList{"preparePlay(0)"});

    // 24 clocks make one quarter note. The first clock after start brings startFirstBeat, quarter
    // 1 and beat 0, and every sixth clock after it brings another beat, so clocks 1, 7, 13 and 19
    // give beats 0 to 3.
    clocks(24);
    EXPECT_EQ(beats->take(), (QStringList{"startFirstBeat(0)", "quarter 1", "beat 0", "beat 1", "beat 2", "beat 3"}));
    EXPECT_EQ(beats->quanta, 24);
    EXPECT_EQ(beats->lastQuantum, 24u);
    // After 24 clocks the quarter-note count has wrapped back to 0.
    EXPECT_EQ(clock().quarterNoteQuantumCounter(), 0);

    clocks(1);
    // Clock 25 starts the second quarter note and, since 25 is 6 × 4 + 1, also gives beat 4.
    EXPECT_EQ(beats->take(), (QStringList{"quarter 2", "beat 4"}));
    // This covers clocks 26 to 97. Quarter notes start at clocks 1, 25, 49, 73 and 97, counting 1
    // to 4 and back to 1, and clock 97 is 6 × 16 + 1, so it gives beat 16.
    clocks(3 * 24 - 1);
    clocks(1);
    EXPECT_EQ(clock().fourCount(), 1) << "the fifth quarter note counts 1 again";
    EXPECT_EQ(beats->calls.filter("quarter"), (QStringList{"quarter 3", "quarter 4", "quarter 1"}));
    EXPECT_EQ(clock().sppMIDIBeatCounter(), 16u);
}

TEST_F(ClockFixture, AStartInTheMiddleOfASixteenthStillAnnouncesBeatZero)
{
    send(kStart);
    // 51 clocks, and 51 = 6 × 8 + 3.
    clocks(2 * 24 + 3);  // ends three clocks into a sixteenth note
    ASSERT_EQ(clock().sppMIDIBeatQuantumCounter(), 3);
    send(kStop);
    send(kStart);
    // The calls from the first start and the stop are discarded; only those after the second start
    // are checked.
    beats->take();

    clocks(7);
    // Beats restart from 0 at the first clock after the new start, not at the next sixteenth of
    // the old count: clock 1 gives beat 0 and clock 7 gives beat 1.
    EXPECT_EQ(beats->take(), (QStringList{"startFirstBeat(0)", "quarter 1", "beat 0", "beat 1"}));
    EXPECT_EQ(clock().sppMIDIBeatCounter(), 1u);
    EXPECT_EQ(clock().quantumCounter(), 2u * 24 + 3 + 7) << "the clock count carries on";
}

TEST_F(ClockFixture, StopAndContinueCarryTheCountersOn)
{
    send(kStart);
    clocks(30);
    // A stop while playing pauses, as in the state table.
    send(kStop);
    EXPECT_EQ(tempo.srtListener()->state(), SRTState::paused);
    beats->take();
    // These position counters are saved to show that clocks arriving while paused move none of
    // them.
    const auto beatBefore = clock().sppMIDIBeatCounter();
    const auto fourBefore = clock().fourCount();
    const auto quarterBefore = clock().quarterNoteQuantumCounter();

    // While not playing, clocks are only counted.
    const int quantaBefore = beats->quanta;
    clocks(10);
    EXPECT_TRUE(beats->calls.isEmpty());
    // receivedQuantum still arrives for each paused clock; only beats and quarter notes stop.
    EXPECT_EQ(beats->quanta, quantaBefore + 10);
    // 30 clocks while playing plus 10 while paused.
    EXPECT_EQ(clock().quantumCounter(), 40u);
    EXPECT_EQ(clock().sppMIDIBeatCounter(), beatBefore);
    EXPECT_EQ(clock().fourCount(), fourBefore);
    EXPECT_EQ(clock().quarterNoteQuantumCounter(), quarterBefore);

    send(kContinue);
    EXPECT_EQ(beats->take(), QStringList{"preparePlay(1)"});
    // Clock 30 was the sixth of the second quarter note: 18 more end it, the next begins the third.
    clocks(18);
    // After continue, the first beat is announced at the next quarter-note boundary, not at the
    // next clock.
    EXPECT_TRUE(beats->calls.filter("startFirstBeat").isEmpty());
    clocks(1);
    EXPECT_EQ(beats->take().filter(QRegularExpression("startFirstBeat|quarter")),
              (QStringList{"startFirstBeat(1)", "quarter 3"}));
}

TEST_F(ClockFixture, SteadyClockGivesItsTempoOnceAndAStopDoesNotMeasureThePause)
{
    clocks(1);
    // The very first clock makes the tempo listener announce leader mode.
    EXPECT_EQ(tempoObserver->take(), QStringList{"leaderMode"});
    EXPECT_EQ(tempo.tempo(), 0) << "one clock measures nothing";

    // 101 clocks so far. They produce a single tempo report, labelled with two decimals, and the
    // stored history shrinks to one time.
    clocks(100);
    EXPECT_EQ(tempoObserver->take(), QStringList{"tempo 120.06"});
    EXPECT_NEAR(tempo.tempo(), 120.0550019, 1e-6);
    EXPECT_EQ(tempo.tempoString(), "120.06");
    ASSERT_EQ(tempoObserver->tempos.size(), 1u);
    EXPECT_NEAR(tempoObserver->tempos[0], 120.0550019, 1e-6);
    EXPECT_EQ(tempo.clockEvents().size(), 1u);

    // After a stop, the long gap before the next clock is left out of the measurement.
    send(kStart);
    send(kStop);
    now += 60'000'000'000;  // a minute later
    clocks(1);
    EXPECT_TRUE(tempo.clockEvents().size() == 1);
    EXPECT_TRUE(tempoObserver->take().isEmpty()) << "a minute's pause is no clock interval";
    EXPECT_NEAR(tempo.tempo(), 120.0550019, 1e-6);

    // A faster clock moves the average over the history limit (four values plus the new one).
    clocks(10, kClockInterval120 / 2);
    // The tempo roughly doubles, and the label is still rounded to two decimals.
    EXPECT_NEAR(tempo.tempo(), 240.055, 1e-3);
    EXPECT_EQ(tempo.tempoString(), "240.06");
}

TEST_F(ClockFixture, EndOfClockAfterTheTimeoutAndItsReturn)
{
    send(kStart);
    clocks(5);
    // Five clocks mark the incoming clock as active.
    EXPECT_TRUE(tempo.isIncomingClockActive());
    tempoObserver->take();

    // No clock follows, so waiting long enough lets the time-out fire.
    ASSERT_TRUE(waitUntil([&] { return !tempo.isIncomingClockActive(); }));
    EXPECT_EQ(tempoObserver->take(), QStringList{"leaderEnabled"});
    EXPECT_EQ(clock().quarterNoteQuantumCounter(), 0) << "the clock listener restarts its quarter note";
    // 0.05 s × 4000 is 200 ms, four times the time-out, which is long enough for a repeated report
    // to show.
    processEventsFor(static_cast<int>(kShortTimeout * 4000));
    EXPECT_TRUE(tempoObserver->calls.isEmpty()) << "told once";

    const double tempoBefore = tempo.tempo();
    // Five seconds of silence, far longer than the time-out.
    now += 5'000'000'000;
    clocks(1);
    EXPECT_EQ(tempoObserver->take(), QStringList{"leaderMode"});
    EXPECT_EQ(tempo.tempo(), tempoBefore) << "the silence is not measured as one interval";
}

TEST_F(ClockFixture, TimesThatCannotBeMeasuredAreSkippedAndNeverPileUp)
{
    // Clock messages without a time, with equal times and with times going backwards.
    for (int i = 0; i < 50; ++i)
        tempo.receivedMIDISystemCommand(kClock, std::nullopt, std::nullopt);
    // These 50 clocks share one time, so no interval between them is above zero.
    for (int i = 0; i < 50; ++i)
        tempo.receivedMIDISystemCommand(kClock, std::nullopt, now);
    // A time 1000 ns before the last one must be skipped as well.
    tempo.receivedMIDISystemCommand(kClock, std::nullopt, now - 1000);
    EXPECT_EQ(tempo.tempo(), 0);
    // Despite 101 clocks, no more than two times are stored.
    EXPECT_LE(tempo.clockEvents().size(), 2u);
    EXPECT_EQ(clock().quantumCounter(), 101u) << "every clock is still counted";

    // An empty message also enters through the tempo listener; the test only needs the call to
    // return.
    tempo.receivedMIDISystemCommand({}, std::nullopt, now);

    // A timebase nobody can divide by measures nothing; a large numerator does not wrap.
    MIDITempoListener broken(0.5, 4, {[] { return MIDITimebaseInfo{1, 0}; }, kShortTimeout});
    broken.receivedMIDISystemCommand(kClock, std::nullopt, 1000);
    broken.receivedMIDISystemCommand(kClock, std::nullopt, 2000);
    EXPECT_EQ(broken.tempo(), 0);
    struct Case {
        MIDITimebaseInfo timebase;
        std::uint64_t ticks;
        double bpm;
    };
    // 125/3: ticks of 41.67 ns, so 500,000 of them are 20,833,333.3 ns, exactly 120 bpm. 4e9/4e9:
    // nanosecond ticks whose product with the numerator leaves 64 bits for a 10 s interval.
    for (const Case c : {Case{{125, 3}, 500'000, 120.055}, Case{{4'000'000'000u, 4'000'000'000u}, 10'000'000'000, 0.305}}) {
        // A fresh listener for each case, measuring the single interval between two clocks.
        MIDITempoListener scaled(0.5, 4, {[c] { return c.timebase; }, kShortTimeout});
        scaled.receivedMIDISystemCommand(kClock, std::nullopt, 1'000'000);
        scaled.receivedMIDISystemCommand(kClock, std::nullopt, 1'000'000 + c.ticks);
        EXPECT_NEAR(scaled.tempo(), c.bpm, 1e-9) << c.timebase.numer;
    }
}

TEST_F(ClockFixture, ClockTimeResets)
{
    // LeavingHalf keeps the last three of five times and LeavingOne keeps the last one.
    // LeavingNone keeps a lone time but clears a list of two.
    tempo.setClockEvents({1, 2, 3, 4, 5});
    tempo.resetClockEventsLeavingHalf();
    EXPECT_EQ(tempo.clockEvents(), (std::vector<std::uint64_t>{3, 4, 5}));
    tempo.resetClockEventsLeavingOne();
    EXPECT_EQ(tempo.clockEvents(), (std::vector<std::uint64_t>{5}));
    tempo.resetClockEventsLeavingNone();
    EXPECT_EQ(tempo.clockEvents(), (std::vector<std::uint64_t>{5})) << "a single time stays";
    tempo.setClockEvents({1, 2});
    tempo.resetClockEventsLeavingNone();
    EXPECT_TRUE(tempo.clockEvents().empty());
}

TEST(MIDIListenerObservers, HeldWeaklyRemovedByIdentityAndSafeToChangeWhileTold)
{
    MIDITempoListener tempo(0.5, 4, {[] { return MIDITimebaseInfo{1, 1}; }, kShortTimeout});
    auto kept = std::make_shared<Recorder>();
    auto removed = std::make_shared<Recorder>();
    auto dropped = std::make_shared<Recorder>();
    tempo.addObserver(kept);
    tempo.addObserver(removed);
    // The observer is added twice and removed once: removeObserver matches by object and takes out
    // both entries.
    tempo.addObserver(removed);
    tempo.addObserver(dropped);
    tempo.removeObserver(*removed);
    std::weak_ptr<Recorder> watch = dropped;
    // After this reset, only the listener's weak entry refers to dropped.
    dropped.reset();
    EXPECT_TRUE(watch.expired()) << "a listener does not keep its observers alive";

    // A clock with a time triggers leader mode, which is told to the one live observer left.
    tempo.receivedMIDISystemCommand({0xF8}, std::nullopt, 1000);
    EXPECT_EQ(kept->calls, QStringList{"leaderMode"});
    EXPECT_TRUE(removed->calls.isEmpty());

    // An observer that removes every observer and adds a new one while being told.
    struct Meddler : MIDIBeatObserver {
        MIDIClockListener* clock = nullptr;
        std::shared_ptr<Recorder> late = std::make_shared<Recorder>();
        // This runs during the start round and leaves late as the clock listener's only observer.
        void preparePlay(bool) override
        {
            clock->removeAllObservers();
            clock->addObserver(late);
        }
    };
    auto meddler = std::make_shared<Meddler>();
    meddler->clock = tempo.clockListener().get();
    auto after = std::make_shared<Recorder>();
    tempo.clockListener()->addObserver(meddler);
    // after sits behind meddler in the list, so its turn comes only after meddler's preparePlay
    // has run.
    tempo.clockListener()->addObserver(after);
    tempo.receivedMIDISystemCommand({0xFA}, std::nullopt, 2000);
    EXPECT_TRUE(after->calls.isEmpty()) << "removed before its turn";
    EXPECT_TRUE(meddler->late->calls.isEmpty()) << "added during the round, told from the next one";
    // The stop round uses the new list, which holds only late.
    tempo.receivedMIDISystemCommand({0xFC}, std::nullopt, 3000);
    EXPECT_EQ(meddler->late->calls, QStringList{"stop"});
}

TEST(MIDITempoListenerLifetime, TheClockListenerMayOutliveItsTempoListener)
{
    std::shared_ptr<MIDIClockListener> clock;
    auto beats = std::make_shared<Recorder>();
    {
        MIDITempoListener tempo(0.5, 4, {[] { return MIDITimebaseInfo{1, 1}; }, kShortTimeout});
        // The clock listener is shared, so this copy keeps it alive after the tempo listener is
        // gone.
        clock = tempo.clockListener();
        clock->addObserver(beats);
        tempo.receivedMIDISystemCommand({0xF8}, std::nullopt, 1000);
    }
    // The time-out armed by that clock went with its tempo listener.
    processEventsFor(static_cast<int>(kShortTimeout * 4000));
    // Fed directly, it still counts: one quantum from the earlier clock plus this one makes 2.
    clock->receivedClockQuantum(5000);
    EXPECT_EQ(beats->quanta, 2);
    EXPECT_EQ(clock->quarterNoteQuantumCounter(), 0);
}

}  // namespace
