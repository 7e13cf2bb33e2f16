/*
 * Checks a tick counter that posts a "MIDIQN" count on a notification centre. Each test starts the
 * clock, moves simulated time on a fake time source, then waits until the clock's thread sleeps
 * toward the next expected tick before reading the count. Judging readiness by that sleep
 * deadline, not by real time, makes each reading a settled one. InternalClock builds the clock
 * with no engine, so only its own timer ticks. FollowingClock builds it while a MIDI manager
 * exists and feeds clock events through that manager.
 */
#include "FakeClockTimeSource.h"
#include "KTClock.h"
#include "KTConnectionTypeConfiguration.h"
#include "KTLog.h"
#include "KTMIDIClockParser.h"
#include "KTMIDIManager.h"
#include "KTNotificationCenter.h"
#include "MemoryMidiBackend.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velmora::test::waitUntil;
using namespace std::chrono_literals;

namespace {

using Nanoseconds = KTClockTimeSource::Nanoseconds;

// Where tick k of a run begun at start falls at the given tempo.
Nanoseconds tickTime(Nanoseconds start, quint64 k, double bpm)
{
    // 2.5e9 / bpm nanoseconds is one 24th of a beat, so at 120 bpm a tick lasts 20,833,333 ns and
    // tick 48 lands exactly 1 s after start. Each tick is rounded from start rather than by
    // summing rounded periods, so rounding never builds up.
    return start + Nanoseconds(std::llround(static_cast<double>(k) * 2.5e9 / bpm));
}

// A clock on a fake time source and a private notification centre, with every "MIDIQN" kept.
class InternalClock : public ::testing::Test {
protected:
    // True once the clock's thread has handled everything due and sleeps to tick k of the run
    // begun at start.
    bool settledBefore(quint64 k, Nanoseconds start = FakeClockTimeSource::kStart, double bpm = 120.0)
    {
        // The clock ticks once at start, so a run's count equals k while its thread sleeps toward
        // tick k. settledBefore(1) thus means the first tick is done.
        return waitUntil([&] { return time->sleepsUntil(tickTime(start, k, bpm)); });
    }
    bool postedLast(quint64 count)
    {
        // Notifications can arrive after the count has moved, so this waits on the last kept
        // value. An empty list never matches.
        return waitUntil([&] { return !posted.isEmpty() && posted.constLast() == count; });
    }

    // Members are built in declaration order, so the centre exists before the observer and the
    // clock. The clock is declared last and is destroyed first.
    KTNotificationCenter center;
    std::shared_ptr<FakeClockTimeSource> time = std::make_shared<FakeClockTimeSource>();
    QList<quint64> posted;
    // Each notification must have a null sender. The quint64 stored under the "MIDIQN" key is
    // appended in arrival order.
    KTObserverToken observation = center.addObserver("MIDIQN", nullptr, [this](const KTNotification& notification) {
        EXPECT_EQ(notification.sender, nullptr);
        posted.append(notification.userInfo.value("MIDIQN").value<quint64>());
    });
    std::unique_ptr<KTClock> clock = std::make_unique<KTClock>(center, nullptr, time);
};

// At 120 bpm the clock runs 48 ticks per simulated second, plus the one it makes at start.
TEST_F(InternalClock, CountsFortyEightTicksInASimulatedSecondAtOneTwenty)
{
    EXPECT_EQ(clock->clockSource(), KTClockSource::internalClock);
    EXPECT_FALSE(clock->isRunning());
    EXPECT_EQ(clock->bpm(), 120.0);
    EXPECT_EQ(clock->midiQN(), 0u);
    EXPECT_FALSE(clock->hasTimer());
    EXPECT_DOUBLE_EQ(quantiomToSecondsInterval(bpmToQuantiom(120.0)), 1.0 / 48.0);

    clock->start();
    EXPECT_TRUE(clock->isRunning());
    EXPECT_TRUE(clock->hasTimer());
    ASSERT_TRUE(settledBefore(1)) << "the first tick comes at once";
    EXPECT_EQ(clock->midiQN(), 1u);
    ASSERT_TRUE(postedLast(1));

    // One second adds 48 ticks: 1 + 48 = 49.
    time->advance(1s);
    ASSERT_TRUE(settledBefore(49));
    EXPECT_EQ(clock->midiQN(), 49u);
    ASSERT_TRUE(postedLast(49));

    // 20 ms is short of the next tick at 20.833 ms; the rest of it brings exactly one.
    time->advance(20ms);
    ASSERT_TRUE(settledBefore(49));
    EXPECT_EQ(clock->midiQN(), 49u);
    // Tick 49 falls at 1.0208333 s, so about 0.833 ms remains after 1 s + 20 ms. That reaches tick
    // 49 exactly, and the count becomes 50.
    time->advance(tickTime(0ns, 49, 120.0) - 1s - 20ms);
    ASSERT_TRUE(settledBefore(50));
    EXPECT_EQ(clock->midiQN(), 50u);
}

TEST_F(InternalClock, KeepsTimeOverStepsThatNeverMeetATick)
{
    clock->start();
    // 270 steps of 37 ms: every wake-up comes late against its tick, which must not add up.
    for (int step = 1; step <= 270; ++step) {
        time->advance(37ms);
        // Each step adds 37 ms against a 20.833 ms tick. Step 1 gives 1 + floor(1.776) = 2, and
        // step 270 (9.99 s) gives 1 + floor(479.52) = 480.
        const quint64 expected = 1 + static_cast<quint64>(step * 37'000'000.0 / (1e9 / 48.0));
        ASSERT_TRUE(settledBefore(expected)) << "step " << step;
        ASSERT_EQ(clock->midiQN(), expected) << "step " << step;
    }
    EXPECT_EQ(clock->midiQN(), 480u);
}

TEST_F(InternalClock, StartPauseAndTempo)
{
    clock->start();
    time->advance(100ms);
    ASSERT_TRUE(settledBefore(5));

    clock->start();
    ASSERT_TRUE(settledBefore(5)) << "a second start keeps the running timer";
    EXPECT_EQ(clock->midiQN(), 5u);

    // A new tempo while running: a new run with a tick at once.
    const Nanoseconds changedAt = time->now();
    // At 60 bpm a tick lasts 41.67 ms. The new run's tick at once makes 6, and 24 ticks in the
    // next second make 30.
    clock->setBpm(60.0);
    ASSERT_TRUE(settledBefore(1, changedAt, 60.0));
    EXPECT_EQ(clock->midiQN(), 6u);
    time->advance(1s);
    ASSERT_TRUE(settledBefore(25, changedAt, 60.0));
    EXPECT_EQ(clock->midiQN(), 30u);

    clock->pause();
    EXPECT_FALSE(clock->isRunning());
    EXPECT_FALSE(clock->hasTimer());
    // A sleep with no deadline means the clock's thread waits without a timer.
    ASSERT_TRUE(waitUntil([&] { return time->sleepsUntil(std::nullopt); }));
    clock->setBpm(240.0);
    time->advance(10s);
    ASSERT_TRUE(waitUntil([&] { return time->sleepsUntil(std::nullopt); }));
    EXPECT_EQ(clock->midiQN(), 30u) << "a paused clock does not tick, whatever its tempo";

    const Nanoseconds restartedAt = time->now();
    clock->start();
    ASSERT_TRUE(settledBefore(1, restartedAt, 240.0));
    EXPECT_EQ(clock->midiQN(), 31u) << "the count goes on from where it stopped";
    EXPECT_EQ(clock->bpm(), 240.0);

    // Switching to the external source drops the timer but keeps the running state.
    clock->setClockSource(KTClockSource::externalClock);
    EXPECT_FALSE(clock->hasTimer());
    EXPECT_TRUE(clock->isRunning());
    clock->setClockSource(KTClockSource::internalClock);
    EXPECT_FALSE(clock->hasTimer()) << "the internal timer comes back only with start()";
    time->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return time->sleepsUntil(std::nullopt); }));
    EXPECT_EQ(clock->midiQN(), 31u);
}

TEST_F(InternalClock, RefusesTempiWithoutAUsablePeriod)
{
    KTLogCapture capture;
    clock->start();
    // Zero, negative, NaN and infinite tempi have no period. 1e-9 and 1e12 bpm are expected to
    // fall outside the accepted range.
    for (double bpm : {0.0, -120.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       1e-9, 1e12}) {
        clock->setBpm(bpm);
        EXPECT_EQ(clock->bpm(), 120.0) << bpm;
    }
    EXPECT_TRUE(capture.systemContains("refused a tempo of 0.0 bpm; the clock keeps 120.0 bpm"));
    ASSERT_TRUE(settledBefore(1)) << "the running timer is untouched";
    EXPECT_EQ(clock->midiQN(), 1u);

    // The tick at once makes the count 2. The test then expects 1000 more ticks within 1 ms at
    // kMaximumBpm, giving 1002.
    clock->setBpm(KTClock::kMaximumBpm);
    const Nanoseconds fastest = time->now();
    time->advance(1ms);
    ASSERT_TRUE(settledBefore(1001, fastest, KTClock::kMaximumBpm));
    EXPECT_EQ(clock->midiQN(), 1002u);
}

TEST_F(InternalClock, DestroyedWhileTickingPostsNothingMore)
{
    clock->start();
    ASSERT_TRUE(settledBefore(1));
    // The second of ticks is made due but not awaited, so the clock is destroyed while it may
    // still be posting.
    time->advance(1s);
    clock.reset();
    const qsizetype before = posted.size();
    // Queued events get 50 ms to be delivered. None may add to the list.
    velmora::test::processEventsFor(50);
    EXPECT_EQ(posted.size(), before);
}

// The same clock, made while a MIDI engine exists: it follows the engine's clock.
class FollowingClock : public InternalClock {
protected:
    // The base class has already built a clock with no engine. This replaces it with one tied to
    // the engine, and the first clock is destroyed here.
    void SetUp() override
    {
        clock = std::make_unique<KTClock>(center, engine.get(), time);
    }
    // Delivers a running total to the engine as a quantum event. The clock adopts that total as
    // its count.
    void tick(std::uint64_t total) { engine->handleClockEvent(KTMIDIClockParser::Event::quantum(total)); }

    static std::unique_ptr<KTMIDIManager> makeEngine()
    {
        auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
        configuration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
        return KTMIDIManager::initWithMinimalWithConnectionConfiguration(configuration);
    }

    // Declared before the engine, so the backend is built first and destroyed after it.
    velmora::test::MemoryMidiBackend midi;
    std::unique_ptr<KTMIDIManager> engine = makeEngine();
};

TEST_F(FollowingClock, AnExternalTickStopsTheTimerAndIsAnnounced)
{
    ASSERT_EQ(engine->midiTimeObservers().size(), 1) << "one registration carries every callback";
    clock->start();
    ASSERT_TRUE(settledBefore(1));

    // One external total is enough to switch the source, stop the timer and take over the count.
    tick(500);
    EXPECT_EQ(clock->clockSource(), KTClockSource::externalClock);
    EXPECT_FALSE(clock->hasTimer());
    EXPECT_TRUE(clock->isRunning());
    EXPECT_EQ(clock->midiQN(), 500u);
    ASSERT_TRUE(postedLast(500));
    time->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return time->sleepsUntil(std::nullopt); }));
    EXPECT_EQ(clock->midiQN(), 500u) << "the internal timer stays stopped";

    // start() brings the timer back although the source stays external, and the count goes on
    // from the external total, past the top of its range to 0.
    tick(std::numeric_limits<quint64>::max() - 1);
    const Nanoseconds restartedAt = time->now();
    clock->start();
    ASSERT_TRUE(settledBefore(1, restartedAt));
    EXPECT_EQ(clock->clockSource(), KTClockSource::externalClock);
    EXPECT_EQ(clock->midiQN(), 0u);
    time->advance(tickTime(0ns, 1, 120.0));
    ASSERT_TRUE(settledBefore(2, restartedAt));
    EXPECT_EQ(clock->midiQN(), 1u);
    // An external tick stops a timer that start() brought back.
    tick(77);
    EXPECT_FALSE(clock->hasTimer());
    ASSERT_TRUE(postedLast(77));
}

TEST_F(FollowingClock, PrintsPositionAndTempoAndTakesStartStop)
{
    KTLogCapture capture;
    engine->handleClockEvent(KTMIDIClockParser::Event::tempo(120.0));
    // Tempi print with one decimal, so 98.26 shows as 98.3. Each beat event prints one position
    // line.
    engine->handleClockEvent(KTMIDIClockParser::Event::tempo(98.26));
    for (int i = 0; i < 5; ++i)
        engine->handleClockEvent(KTMIDIClockParser::Event::beat());
    KTLog::flushStandardOutput();
    EXPECT_EQ(capture.standardOutputLines(), (QStringList{"tempo 120.0", "tempo 98.3", "position  1.0:1:1:2)",
                                                          "position  2.0:1:1:3)", "position  3.0:1:1:4)",
                                                          "position  4.0:1:2:1)", "position  5.0:1:2:2)"}));
    EXPECT_EQ(clock->bpm(), 120.0) << "a received tempo is only printed";

    // The first and only registration supplies the callback that starts and stops the clock.
    const auto startStop = engine->midiTimeObservers().constFirst()->midiStartStopBlock();
    ASSERT_TRUE(startStop);
    startStop(true);
    EXPECT_TRUE(clock->isRunning());
    EXPECT_FALSE(clock->hasTimer()) << "started, but not ticking";
    startStop(false);
    EXPECT_FALSE(clock->isRunning());

    // Once the clock is gone its registration goes too, and nothing it left behind acts.
    clock.reset();
    tick(5);
    engine->handleClockEvent(KTMIDIClockParser::Event::tempo(60.0));
    startStop(true);
    KTLog::flushStandardOutput();
    // Still the seven lines from before, so the tick, the tempo and the start after destruction
    // printed nothing.
    EXPECT_EQ(capture.standardOutputLines().size(), 7);
    EXPECT_TRUE(engine->midiTimeObservers().isEmpty());
}

}  // namespace
