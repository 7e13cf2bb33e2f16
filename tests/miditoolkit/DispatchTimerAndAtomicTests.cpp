/*
 * Covers the timing building blocks: the rate type and how it handles invalid values, hashing and
 * equality; a dispatch timer whose handler runs on a serial queue; a tick schedule that keeps
 * deadlines on a fixed grid; and a lock-guarded value. The timer tests share a fixture whose
 * handler counts ticks and flags any tick run off the queue. drain() synchronises with the queue
 * before a count is read, so queued ticks are settled. Threads and promises check that a reader of
 * the guarded value waits for a writer, and that a throwing change leaves the lock usable.
 */
#include "KTSerialQueue.h"
#include "KTTickSchedule.h"
#include "MIDIAtomic.h"
#include "MIDISafeDispatchTimer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

using velmora::test::processEventsFor;
using velmora::test::waitUntil;
using Rate = MIDI::SafeDispatchTimer::Rate;

namespace {

TEST(SafeDispatchTimerRate, SecondsValueAndEquality)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Rate rate;
        double seconds;
    };
    // Invalid rates fall back to limits. A zero, negative or NaN frequency becomes 100000 s, and a
    // zero, negative or NaN period, or an infinite frequency, becomes 1e-9 s.
    const std::vector<Case> cases{
        {"seconds 0.5", Rate::seconds(0.5), 0.5},
        {"hertz 4", Rate::hertz(4), 0.25},
        {"hertz 0", Rate::hertz(0), 100000},
        {"negative hertz", Rate::hertz(-3), 100000},
        {"seconds 0", Rate::seconds(0), 1e-9},
        {"seconds -1", Rate::seconds(-1), 1e-9},
        {"infinite hertz", Rate::hertz(inf), 1e-9},
        {"hertz not a number", Rate::hertz(nan), 100000},
        {"seconds not a number", Rate::seconds(nan), 1e-9},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.rate.secondsValue(), c.seconds) << c.name;

    // 2 Hz is a period of 0.5 s, so it differs from a period of 2 s.
    EXPECT_NE(Rate::hertz(2), Rate::seconds(2));
    EXPECT_EQ(Rate::seconds(2), Rate::seconds(2));
    EXPECT_NE(Rate::seconds(2), Rate::seconds(3));
    // Five entries but only three distinct: the two 2 s rates collapse, and so do 0.0 s and -0.0
    // s, so hashing has to agree with equality.
    const std::unordered_set<Rate> rates{Rate::seconds(2), Rate::seconds(2), Rate::hertz(2), Rate::seconds(0.0), Rate::seconds(-0.0)};
    EXPECT_EQ(rates.size(), 3u);
}

struct SafeDispatchTimer : ::testing::Test {
    // The serial queue the timers run their handlers on.
    KTSerialQueue queue{"com.velmoraapps.test.timer"};
    std::atomic<int> ticks = 0;
    std::atomic<bool> offQueue = false;

    // Counts each handler call and flags any call that runs outside the queue.
    std::function<void()> counter()
    {
        return [this] {
            if (!queue.isCurrent())
                offQueue = true;
            ++ticks;
        };
    }

    // Everything asked of the timer so far has been done on the queue.
    void drain() { queue.sync([] {}); }
};

TEST_F(SafeDispatchTimer, MadeStoppedRunsOnTheQueueAndStartStopStayBalanced)
{
    MIDI::SafeDispatchTimer timer(Rate::hertz(1000), &queue, std::chrono::nanoseconds(0), counter());
    processEventsFor(50);
    EXPECT_EQ(ticks, 0) << "a new timer waits for start";
    EXPECT_FALSE(timer.running());

    timer.start();
    // A second start while running adds nothing, as the single stop below shows.
    timer.start();
    EXPECT_TRUE(timer.running());
    ASSERT_TRUE(waitUntil([&] { return ticks >= 5; }));
    EXPECT_FALSE(offQueue);

    // One stop undoes two starts.
    timer.stop();
    EXPECT_FALSE(timer.running());
    // Waits for any tick already queued, so the count read next is final.
    drain();
    const int stoppedAt = ticks;
    processEventsFor(50);
    EXPECT_EQ(ticks, stoppedAt);
    // Stopping a stopped timer is allowed and leaves it stopped.
    timer.stop();
    EXPECT_FALSE(timer.running());

    timer.start();
    ASSERT_TRUE(waitUntil([&] { return ticks >= stoppedAt + 5; }));
}

TEST_F(SafeDispatchTimer, StartRunsTheHandlerAtOnceAndANewRateWaitsForRestart)
{
    MIDI::SafeDispatchTimer timer(Rate::seconds(3600), &queue, std::chrono::nanoseconds(0), counter());
    timer.start();
    // start runs the handler at once; the next tick would come an hour later.
    ASSERT_TRUE(waitUntil([&] { return ticks == 1; }));

    // The new rate is reported at once but takes effect only at restart.
    timer.setRate(Rate::hertz(1000));
    EXPECT_EQ(timer.rate(), Rate::hertz(1000));
    processEventsFor(50);
    EXPECT_EQ(ticks, 1) << "the hour-long interval holds until restart";

    timer.restart();
    ASSERT_TRUE(waitUntil([&] { return ticks >= 10; }));
}

TEST_F(SafeDispatchTimer, ReplacedHandlerAndLeeway)
{
    MIDI::SafeDispatchTimer timer(Rate::hertz(1000), &queue, std::chrono::nanoseconds(500), counter());
    EXPECT_EQ(timer.leeway(), std::chrono::nanoseconds(500));
    // leeway() returns a reference, so it can be changed in place.
    timer.leeway() += std::chrono::nanoseconds(100);
    EXPECT_EQ(timer.leeway(), std::chrono::nanoseconds(600));

    std::atomic<int> replaced = 0;
    // The replacement handler runs instead of the counter.
    timer.setEventHandler([&] { ++replaced; });
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return replaced >= 3; }));
    EXPECT_EQ(ticks, 0);
}

TEST_F(SafeDispatchTimer, DestroyingInAnyStateIsSafe)
{
    { MIDI::SafeDispatchTimer neverStarted(Rate::hertz(10), &queue, {}, counter()); }
    {
        // Started, then stopped before going out of scope.
        MIDI::SafeDispatchTimer stopped(Rate::hertz(1000), &queue, {}, counter());
        stopped.start();
        stopped.stop();
    }
    {
        // Destroyed while ticking at 1 kHz.
        MIDI::SafeDispatchTimer running(Rate::hertz(1000), &queue, {}, counter());
        running.start();
        ASSERT_TRUE(waitUntil([&] { return ticks >= 2; }));
    }
    // Runs any handlers queued before the timers were destroyed, so the count below is settled.
    drain();
    const int after = ticks;
    processEventsFor(50);
    EXPECT_EQ(ticks, after) << "no handler runs once its timer is gone";

    // The queue may go first: the timer then does nothing.
    auto shortLived = std::make_unique<KTSerialQueue>("com.velmoraapps.test.gone");
    // The timer is given a plain pointer to a queue that is destroyed right after start.
    MIDI::SafeDispatchTimer orphan(Rate::hertz(1000), shortLived.get(), {}, counter());
    orphan.start();
    shortLived.reset();
    // stop and restart after the queue is gone must return without running the handler.
    orphan.stop();
    orphan.restart();
}

TEST(TickSchedule, DeadlinesKeepTheMeanRateAndLateTicksMergeOnTheGrid)
{
    using namespace std::chrono;
    const KTTickSchedule::Clock::time_point start{seconds(1000)};
    // Intervals that are no whole number of milliseconds: a MIDI clock at 120 bpm, a 120 Hz timer.
    struct Case {
        double hertz;
        std::int64_t ticks;
        nanoseconds after;
    };
    for (const Case& c : {Case{48, 480, seconds(10)}, Case{120, 1200, seconds(10)}, Case{1000.0 / 3, 1000, seconds(3)}}) {
        // The interval is 1/hertz seconds: 48 Hz × 10 s = 480 ticks, 120 Hz × 10 s = 1200, and
        // 333.3 Hz × 3 s = 1000.
        const KTTickSchedule schedule(start, 1.0 / c.hertz);
        EXPECT_LE(abs(schedule.deadline(c.ticks) - start - c.after), nanoseconds(1)) << c.hertz << " Hz";
    }

    // A 10 ms grid: the deadline of tick n is start + n × 10 ms.
    const KTTickSchedule schedule(start, 0.01);
    EXPECT_EQ(schedule.deadline(0), start);
    EXPECT_EQ(schedule.nextTick(0, start + milliseconds(3)), 1) << "on time: the next tick";
    // At 45 ms the deadlines of ticks 2, 3 and 4 (20, 30 and 40 ms) have passed, so the next tick
    // is 5, at 50 ms.
    EXPECT_EQ(schedule.nextTick(1, start + milliseconds(45)), 5) << "late: the passed deadlines merge, the grid stays";
    // Tick 6's deadline is exactly 60 ms, which counts as passed, so the next tick is 7.
    EXPECT_EQ(schedule.nextTick(5, start + milliseconds(60)), 7) << "a deadline reached is a deadline passed";
    // The current time is long before deadline 11, yet the result is never at or below the last
    // tick served.
    EXPECT_EQ(schedule.nextTick(10, start), 11) << "never a tick served before";
}

TEST_F(SafeDispatchTimer, KeepsItsMeanRateOverHundredsOfTicks)
{
    // 120 Hz is 8.33 ms: a timer that rounded it to 8 ms would serve these ticks 100 ms early.
    // Ticks never come before their deadlines, so however loaded the machine, the 300th tick
    // cannot come before 299 intervals have passed.
    constexpr double kHertz = 120;
    constexpr int kTicks = 300;
    MIDI::SafeDispatchTimer timer(Rate::hertz(kHertz), &queue, {}, counter());
    const auto started = std::chrono::steady_clock::now();
    timer.start();
    // The wait limit is raised, since 300 ticks at 120 Hz take about 2.5 s.
    ASSERT_TRUE(waitUntil([&] { return ticks >= kTicks; }, 30000));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // 299 / 120 ≈ 2.49 s is the earliest moment the 300th tick may come.
    EXPECT_GE(elapsed, (kTicks - 1) / kHertz);
    timer.stop();
}

TEST(MIDIAtomic, ReadersWaitForAWriterAndChangesAreNeverLost)
{
    MIDI::Atomic<int> value(1);
    EXPECT_EQ(value.wrappedValue(), 1);
    value.setWrappedValue(2);
    EXPECT_EQ(value.wrappedValue(), 2);
    // modifyWrappedValue returns what the change returns, here 2 × 10 = 20.
    EXPECT_EQ(value.modifyWrappedValue([](int& v) { return v *= 10; }), 20);

    std::atomic<bool> writing = false;
    std::promise<void> release;
    std::atomic<bool> readDone = false;
    std::atomic<int> seen = 0;
    std::thread writer([&] {
        // The writer stays inside its change, holding the value, until release is set.
        value.modifyWrappedValue([&](int& v) {
            writing = true;
            release.get_future().wait();
            v = 99;
        });
    });
    // The reader starts only once the writer is inside its change.
    ASSERT_TRUE(waitUntil([&] { return writing.load(); }));
    std::thread reader([&] {
        seen = value.wrappedValue();
        readDone = true;
    });
    // Gives the reader 50 ms, in which it would finish if it were not blocked.
    processEventsFor(50);
    EXPECT_FALSE(readDone) << "the read must wait for the write";
    release.set_value();
    writer.join();
    reader.join();
    EXPECT_EQ(seen, 99);

    // Concurrent in-place changes add up.
    MIDI::Atomic<long> total(0);
    std::vector<std::thread> threads;
    // Four threads each add 10000, so the total is 40000 only if no increment is lost.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                total.modifyWrappedValue([](long& v) { ++v; });
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(total.wrappedValue(), 40000);
}

TEST(MIDIAtomic, AChangeThatThrowsReleasesTheLock)
{
    MIDI::Atomic<std::vector<int>> list(std::vector<int>{1});
    // The change throws after editing the vector, and the exception passes out of
    // modifyWrappedValue.
    EXPECT_THROW(list.modifyWrappedValue([](std::vector<int>& v) {
        v.push_back(2);
        throw std::runtime_error("stop");
    }), std::runtime_error);
    // This write needs the lock again, so it would hang if the throw had left the lock held.
    list.setWrappedValue({3});
    EXPECT_EQ(list.wrappedValue(), std::vector<int>{3});
}

}  // namespace
