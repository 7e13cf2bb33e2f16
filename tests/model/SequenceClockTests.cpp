/*
 * Tests the sequence manager's counted clock, on which each running tick adds one kTickInterval,
 * and the sequences played on it: linear transitions, repeats, the recorder and the LFO sweep. A
 * sequence builds its time slices up front; playing it asks the manager to hand each slice to a
 * player callback on the playback thread, and the manager pauses its timer once nothing plays.
 * Recorder notes on which tick each slice arrived, counted from the loop start. The final test
 * reruns this program as a child to check that every queue thread has finished before the
 * application object is gone.
 */
#include "KTComponentSequence.h"
#include "KTMIDILFOSequence.h"
#include "KTMIDILinearSequence.h"
#include "KTMidiRangeContainer.h"
#include "KTMidiRangeValue.h"
#include "KTSequenceManager.h"
#include "KTSerialQueue.h"
#include "TestSupport.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include <sys/wait.h>

using velmora::test::processEventsFor;
using velmora::test::waitUntil;

namespace {

KTSequenceManager* manager()
{
    return KTSequenceManager::sharedInstance();
}

std::shared_ptr<KTMidiRangeContainer> containerAt(double position)
{
    // The position is set without broadcasting, so it only fixes where a transition built on this
    // container starts.
    auto container = KTMidiRangeContainer::containerWithChannel(0, 1);
    container->setCurrentRangePosition({position}, false, nullptr);
    return container;
}

// at is the container's current position; start, end and duration describe the whole move in
// seconds.
std::shared_ptr<KTMIDILinearSequence> transition(double at, double start, double end, double duration)
{
    return KTMIDILinearSequence::sequenceWithRangeContainer(containerAt(at), nullptr, start, end, duration);
}

QList<double> positionsOf(const KTSequence& sequence)
{
    QList<double> positions;
    for (const auto& slice : sequence.timeSlices())
        positions.append(slice.rangePosition()->constFirst());
    return positions;
}

bool timerRuns()
{
    bool active = true;
    // isActive is read inside sync on the playback queue rather than from this thread.
    manager()->playbackQueue()->sync([&] { active = manager()->timer()->isActive(); });
    return active;
}

// Plays a sequence and records, for each slice handed to the callback, the tick (counted from
// the start) on which it came and its position.
struct Recorder {
    std::mutex mutex;
    QList<qint64> ticks;
    QList<double> positions;
    double start = 0;

    void play(const std::shared_ptr<KTSequence>& sequence)
    {
        const std::lock_guard held(manager()->mutex());
        sequence->playWithPlayerCallback([this](const KTMIDISequenceTimeslice& slice) {
            const std::lock_guard lock(mutex);
            // The tick is the elapsed clock time divided by kTickInterval, rounded to a whole
            // number; the first slice is expected at tick 1.
            ticks.append(std::llround((manager()->currentTime() - start) / KTSequenceManager::kTickInterval));
            positions.append(slice.rangePosition()->constFirst());
        });
        // start is read while the manager's mutex from the lock above is still held.
        start = sequence->loopPlayStartTime();
    }
};

TEST(LinearTransition, WorkedExamplesPlayOnTheCountedClock)
{
    struct Case {
        const char* name;
        double at, start, end, duration;
        qsizetype slices;
        double delay;
        double firstPosition;
        qint64 ticksApart;
    };
    // First case: 0.3 s split into 128 slices gives 0.3 / 128 = 0.00234375 s per slice, and the
    // first position is 0.2 + 0.6 / 128 = 0.2046875. Second: 0.0505 s is 50.5 ticks, rounded up to
    // 51 slices, starting at 1 / 50.5. Third: the full move of 0.4 takes 0.3 s, but from 0.5 only
    // 0.1, a quarter, is left, so 0.075 s, which gives 75 slices starting at 0.5 - 0.1 / 75.
    const Case cases[] = {
        {"0.3 s over 0.6: 128 slices, every third tick", 0.2, 0.2, 0.8, 0.3, 128, 0.00234375, 0.2046875, 3},
        {"50.5 steps: 51 slices, one per tick", 0.0, 0.0, 1.0, 0.0505, 51, 0.001, 1.0 / 50.5, 1},
        {"a move that starts midway takes its share", 0.5, 0.8, 0.4, 0.3, 75, 0.001, 0.5 - 0.1 / 75.0, 1},
    };
    for (const auto& c : cases) {
        const auto sequence = transition(c.at, c.start, c.end, c.duration);
        const auto slices = sequence->timeSlices();
        ASSERT_EQ(slices.size(), c.slices) << c.name;
        EXPECT_EQ(slices.first().timePositionInLoop(), 0.0) << c.name;
        for (qsizetype i = 1; i < slices.size(); ++i)
            EXPECT_NEAR(slices.at(i).timePositionInLoop(), c.delay, 1e-12) << c.name << " slice " << i;
        const auto positions = positionsOf(*sequence);
        EXPECT_NEAR(positions.first(), c.firstPosition, 1e-12) << c.name;
        EXPECT_EQ(positions.last(), c.end) << c.name << ": the last slice lies exactly on the end";

        Recorder recorder;
        recorder.play(sequence);
        ASSERT_TRUE(waitUntil([&] { return sequence->state() == KTSequence::StateIdle; })) << c.name;
        const std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.positions, positions) << c.name;
        ASSERT_EQ(recorder.ticks.size(), c.slices) << c.name;
        for (qsizetype i = 0; i < recorder.ticks.size(); ++i)
            ASSERT_EQ(recorder.ticks.at(i), 1 + i * c.ticksApart) << c.name << " slice " << i;
    }
}

TEST(LinearTransition, DegenerateMovesArriveInOneStepOrNotAtAll)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double at, start, end, duration;
        QList<double> positions;
    };
    // A move with no span, or with a NaN, endless or sub-tick duration, is a single slice at the
    // end; a zero duration, or a container already at the end, gives none.
    const Case cases[] = {
        {"start equals end", 0.3, 0.5, 0.5, 0.2, {0.5}},
        {"duration not a number", 0.0, 0.0, 1.0, nan, {1.0}},
        {"endless duration", 0.0, 0.0, 1.0, inf, {1.0}},
        {"half a microsecond", 0.0, 0.0, 1.0, 0.0000005, {1.0}},
        {"zero duration has no slices", 0.0, 0.0, 1.0, 0.0, {}},
        {"already at the end has no slices", 1.0, 0.0, 1.0, 0.3, {}},
    };
    for (const auto& c : cases) {
        const auto sequence = transition(c.at, c.start, c.end, c.duration);
        EXPECT_EQ(positionsOf(*sequence), c.positions) << c.name;
        if (!c.positions.isEmpty()) {
            EXPECT_EQ(sequence->timeSlices().first().timePositionInLoop(), 0.0) << c.name;
        }
    }
    // -0.05 s is taken as 0.05 s, which is 50 one-tick slices.
    EXPECT_EQ(transition(0.0, 0.0, 1.0, -0.05)->timeSlices().size(), 50) << "a negative duration counts as its size";

    // One that arrives in one step leaves the clock free to pause.
    const auto sequence = transition(0.3, 0.5, 0.5, 0.2);
    Recorder recorder;
    recorder.play(sequence);
    ASSERT_TRUE(waitUntil([&] { return manager()->timerIsPaused(); }));
    EXPECT_EQ(sequence->state(), KTSequence::StateIdle);
}

TEST(SequenceClock, PausesWithItsTimerStoppedAndKeepsItsTime)
{
    // Ten-second transitions keep both sequences playing until they are stopped.
    auto first = transition(0.0, 0.0, 1.0, 10.0);
    auto second = transition(0.0, 0.0, 1.0, 10.0);
    first->playWithPlayerCallback({});
    second->playWithPlayerCallback({});
    EXPECT_FALSE(manager()->timerIsPaused());
    ASSERT_TRUE(waitUntil(timerRuns));

    first->stopPlayback();
    EXPECT_FALSE(manager()->timerIsPaused()) << "one sequence still plays";
    second->stopPlayback();
    EXPECT_TRUE(manager()->timerIsPaused());
    // stopPlayback removes the sequence from playback but leaves its state at StatePlaying.
    EXPECT_EQ(second->state(), KTSequence::StatePlaying) << "a stop leaves the state alone";
    ASSERT_TRUE(waitUntil([] { return !timerRuns(); })) << "no timer fires while paused";
    const double paused = manager()->currentTime();
    processEventsFor(30);
    // While paused, 30 ms of event processing leaves the clock's time unchanged.
    EXPECT_EQ(manager()->currentTime(), paused);

    // The next request starts it again, and every running tick adds exactly 1 ms.
    Recorder recorder;
    auto third = transition(0.0, 0.0, 1.0, 0.005);
    recorder.play(third);
    ASSERT_TRUE(waitUntil([&] { return manager()->timerIsPaused(); }));
    // 0.005 s is five one-tick slices, so the clock moves on exactly 0.005 s before pausing again.
    EXPECT_NEAR(manager()->currentTime() - paused, 0.005, 1e-9);
}

TEST(SequenceClock, ListsAndRepeats)
{
    auto sequence = transition(0.0, 0.0, 1.0, 10.0);
    manager()->requestPlayback(sequence);
    // Each request adds an entry, so one sequence can be listed twice; a single stop removes both.
    manager()->requestPlayback(sequence);
    EXPECT_EQ(manager()->playingSequences().size(), 2);
    manager()->requestStopPlayback(sequence);
    EXPECT_TRUE(manager()->playingSequences().isEmpty());
    EXPECT_TRUE(manager()->shouldPauseTimer());

    auto repeating = std::make_shared<KTSequence>();
    repeating->setAutoRepeats(true);
    // The middle slice has no position and acts as a pause; reaching five callbacks means playback
    // went past the last slice and started over.
    repeating->setTimeSlices({KTMIDISequenceTimeslice(QList<double>{1}, 0), KTMIDISequenceTimeslice(std::nullopt, 0),
                              KTMIDISequenceTimeslice(QList<double>{3}, 0)});
    std::atomic<int> played{0};
    repeating->playWithPlayerCallback([&](const KTMIDISequenceTimeslice&) { ++played; });
    ASSERT_TRUE(waitUntil([&] { return played >= 5; })) << "continues after its last slice, skipping the pause";
    EXPECT_TRUE(manager()->isPlaying(repeating.get()));
    manager()->cancelAllSequences();
    EXPECT_TRUE(manager()->timerIsPaused());

    auto empty = std::make_shared<KTSequence>();
    // With no slices the sequence never starts, stays idle and keeps no callback.
    empty->playWithPlayerCallback([](const KTMIDISequenceTimeslice&) {});
    EXPECT_EQ(empty->state(), KTSequence::StateIdle);
    EXPECT_FALSE(empty->playerCallback());

    EXPECT_DOUBLE_EQ(KTMIDINoteLengthToRate(4, 120), 500.0);
    // Seconds are converted to milliseconds (0.25 gives 250), while a value already in
    // milliseconds passes through unchanged.
    EXPECT_DOUBLE_EQ(rateInSecToTickInterval(0.25), 250.0);
    EXPECT_DOUBLE_EQ(rateInMSToTickInterval(7), 7.0);
}

// When stopPlayback() returns, no callback of that sequence runs or will run, also when the stop
// lands while the playback thread is inside a callback.
TEST(SequenceClock, StopGuaranteeOnThePlaybackThread)
{
    std::atomic<int> lateCallbacks{0};
    std::atomic<int> played{0};
    for (int round = 0; round < 200; ++round) {
        // The flag is shared with the callback, so a late callback that runs after the round ends
        // still reads valid memory.
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        auto sequence = transition(0.0, 0.0, 1.0, 0.1);
        sequence->playWithPlayerCallback([&, stopped](const KTMIDISequenceTimeslice&) {
            if (stopped->load())
                ++lateCallbacks;
            ++played;
            std::this_thread::yield();
        });
        // Odd rounds wait until a few slices have played, so the stop lands mid-playback; even
        // rounds stop right after the request.
        if (round % 2)
            waitUntil([&] { return sequence->indexInSequence() > quint64(round % 5); }, 2000);
        sequence->stopPlayback();
        // The flag is raised only after stopPlayback returns, so any callback that sees it ran
        // after the stop.
        stopped->store(true);
    }
    // Lets any stray callback run before the count is read.
    processEventsFor(20);
    EXPECT_EQ(lateCallbacks.load(), 0);
    EXPECT_GT(played.load(), 0);
    EXPECT_TRUE(manager()->timerIsPaused());
}

TEST(SequenceClock, RecorderKeepsTheTimeBetweenPositions)
{
    auto recorder = KTComponentSequence::sequenceWithDataWrapper(nullptr, nullptr);
    // A recorder repeats by default.
    EXPECT_TRUE(recorder->autoRepeats());
    recorder->startRecording();
    EXPECT_EQ(recorder->state(), KTSequence::StateRecording);
    recorder->addPosition(QList<double>{0.1});
    const double first = manager()->currentTime();
    ASSERT_TRUE(waitUntil([&] { return manager()->currentTime() >= first + 0.003; }));
    recorder->addPosition(QList<double>{0.2});
    recorder->stopRecording();
    EXPECT_TRUE(manager()->timerIsPaused());
    const auto slices = recorder->timeSlices();
    ASSERT_EQ(slices.size(), 3);
    EXPECT_EQ(slices.at(0).timePositionInLoop(), 0.0);
    // The second slice's delay is the gap between the two positions' timestamps, at least the 3 ms
    // waited above.
    EXPECT_NEAR(slices.at(1).timePositionInLoop(), slices.at(1).timestamp() - slices.at(0).timestamp(), 1e-12);
    EXPECT_GE(slices.at(1).timePositionInLoop(), 0.003 - 1e-9);
    EXPECT_FALSE(slices.at(2).rangePosition().has_value()) << "the closing pause";
    EXPECT_TRUE(recorder->description().startsWith("KTSequence: dataWrapper: (null) state:0\n\nTime slices:\n"));
}

TEST(SequenceClock, SweepAddsASliceForEveryChangeOfValue)
{
    auto container = KTMidiRangeContainer::containerWithDefaultValuesAndChannel(0, 1, false);
    // The value range 0 to 1 over 100 steps gives at most 100 slices, one at each change of the
    // container's MIDI value, the second 1 ms after the first.
    const auto sweep = KTMIDILFOSequence::sequenceWithRangeContainer(container, nullptr, 0.0, 1.0, 100);
    const auto slices = sweep->timeSlices();
    ASSERT_FALSE(slices.isEmpty());
    EXPECT_LE(slices.size(), 100);
    EXPECT_EQ(slices.first().timePositionInLoop(), 0.0);
    EXPECT_EQ(slices.at(1).timePositionInLoop(), 0.001);
    // The sweep is listed on its container once it is built.
    EXPECT_EQ(container->sequences().size(), 1);
    EXPECT_TRUE(KTMIDILFOSequence::sequenceWithRangeContainer(container, nullptr, 0, 1, 0)->timeSlices().isEmpty());
}

// Run twice: as the test, it starts this program again; as the child, it stops transitions the
// moment they start (each stop hands the playback thread a timer update), keeps another queue busy,
// and checks once main() has destroyed the application object, from an exit handler, that no queue
// thread is left to deliver an event into the torn-down application.
TEST(SequenceClock, EveryQueueStopsBeforeTheApplicationGoes)
{
    constexpr const char* kChildVariable = "VELMORA_TEST_QUIT_CHILD";
    // Static so that the captureless lambdas given to async and atexit can reach it.
    static KTSerialQueue* busy = nullptr;
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        // Kept for the rest of the process, as the playback queue is.
        busy = new KTSerialQueue(QStringLiteral("com.velmoraapps.velmora.test"));
        busy->async([] {
            // A zero-interval timer keeps this queue's thread busy until it is stopped.
            auto* ticker = new QTimer(busy->context());
            QObject::connect(ticker, &QTimer::timeout, ticker, [] {});
            ticker->start(0);
        });
        for (int i = 0; i < 50; ++i) {
            Recorder recorder;
            const auto glide = transition(0.0, 0.0, 1.0, 1.0);
            recorder.play(glide);
            // Each transition is stopped the moment it starts, handing the playback thread a timer
            // update.
            glide->stopPlayback();
        }
        // Exit handlers run after main returns; _Exit then ends the process with code 0 if both
        // queue threads had finished, or 3 if either had not, and skips the rest of teardown.
        std::atexit([] {
            const bool stopped = manager()->playbackQueue()->thread()->isFinished() && busy->thread()->isFinished();
            std::_Exit(stopped ? 0 : 3);
        });
        // In the child the test itself passes at once; the real check is the exit code set above.
        return;
    }
    // Reruns only this test in a child process with the variable set; the result is empty if the
    // child did not end.
    const auto status = velmora::test::runTestInChildProcess("SequenceClock.EveryQueueStopsBeforeTheApplicationGoes",
                                                             kChildVariable);
    ASSERT_TRUE(status) << "the child did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "the child died of signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "3: a queue's thread outlived the application object";
}

}  // namespace
