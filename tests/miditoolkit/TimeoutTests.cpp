/*
 * Checks MIDITimeout, which runs an operation at once and arms a request that fires the time-out
 * callback on the main event loop after the interval, unless a success call cancels it first. The
 * constructor takes the interval in seconds, the main-thread flag and the success and time-out
 * callbacks. The tests count callback calls and pump the Qt event loop with waitUntil and
 * processEventsFor so that requests fall due.
 */
#include "MIDITimeout.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using velmora::test::processEventsFor;
using velmora::test::waitUntil;

namespace {

constexpr double kShort = 0.05;
constexpr int kWellAfterMs = 300;  // six intervals: a "nothing more happens" window

// Atomic because succeed can run on another thread while the main thread reads. Each test declares
// its Counts before the time-out, so the referenced counts outlive it.
struct Counts {
    std::atomic<int> success = 0;
    std::atomic<int> timeout = 0;
    std::atomic<bool> timeoutOnMainThread = false;
};

std::unique_ptr<MIDITimeout> makeTimeout(Counts& counts, bool mainThread, double interval = kShort)
{
    return std::make_unique<MIDITimeout>(
        interval, mainThread, [&counts] { ++counts.success; },
        [&counts] {
            // Records whether the time-out ran on the application's main thread; requests armed by
            // perform must fire there with either flag.
            counts.timeoutOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            ++counts.timeout;
        });
}

TEST(MIDITimeout, WithoutTheMainThreadFlagTheTimeoutRunsWithinTheCallUnlessDisabled)
{
    Counts counts;
    auto timeout = makeTimeout(counts, false);
    // Without the main-thread flag, messageTimeout and succeed call their callbacks at once, and
    // each disable flag suppresses later calls.
    timeout->messageTimeout();
    EXPECT_EQ(counts.timeout, 1);
    timeout->setDisableFailure(true);
    timeout->messageTimeout();
    EXPECT_EQ(counts.timeout, 1);

    timeout->succeed();
    EXPECT_EQ(counts.success, 1);
    timeout->setDisableSuccess(true);
    timeout->succeed();
    EXPECT_EQ(counts.success, 1);

    // Empty callbacks must be tolerated by both calls.
    MIDITimeout empty(kShort, false, {}, {});
    empty.messageTimeout();
    empty.succeed();
}

TEST(MIDITimeout, PerformRunsAtOnceAndTheRequestFiresOnTheMainLoopLater)
{
    for (const bool mainThread : {false, true}) {
        Counts counts;
        auto timeout = makeTimeout(counts, mainThread);
        bool ran = false;
        timeout->perform([&] { ran = true; });
        EXPECT_TRUE(ran) << "the operation runs before perform returns";
        EXPECT_EQ(counts.timeout, 0);
        ASSERT_TRUE(waitUntil([&] { return counts.timeout == 1; })) << mainThread;
        EXPECT_TRUE(counts.timeoutOnMainThread);
        processEventsFor(kWellAfterMs);
        EXPECT_EQ(counts.timeout, 1) << "one request fires once";
    }
}

TEST(MIDITimeout, EachUncancelledRequestFires)
{
    Counts counts;
    auto timeout = makeTimeout(counts, true);
    timeout->perform(nullptr);
    timeout->perform(nullptr);
    ASSERT_TRUE(waitUntil([&] { return counts.timeout == 2; }));
    processEventsFor(kWellAfterMs);
    EXPECT_EQ(counts.timeout, 2);
}

TEST(MIDITimeout, SuccessCancelsWhatWasArmedBeforeIt)
{
    // The way the tempo listener uses it: every clock message reports success, then arms anew. The
    // interval is long enough that a loaded machine does not let a request fall due between two.
    Counts counts;
    auto timeout = makeTimeout(counts, true, 0.5);
    for (int i = 0; i < 5; ++i) {
        // Each success cancels the request armed by the previous perform, so five rounds give five
        // successes and leave one live request.
        timeout->mainthreadSuccessCall();
        timeout->perform(nullptr);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return counts.timeout == 1; }));
    EXPECT_EQ(counts.success, 5);
    processEventsFor(kWellAfterMs);
    EXPECT_EQ(counts.timeout, 1) << "only the last request survives";
}

TEST(MIDITimeout, SuccessFromAnotherThreadCancelsTooWithoutTheMainThreadFlag)
{
    Counts counts;
    auto timeout = makeTimeout(counts, false);
    timeout->perform(nullptr);
    QCoreApplication::processEvents();  // the request is armed now
    std::thread([&] { timeout->succeed(); }).join();
    EXPECT_EQ(counts.success, 1);
    timeout->perform(nullptr);
    ASSERT_TRUE(waitUntil([&] { return counts.timeout == 1; }));
    processEventsFor(kWellAfterMs);
    EXPECT_EQ(counts.timeout, 1) << "the request armed before the success must not fire";
}

TEST(MIDITimeout, DestructionCancelsAndMayHappenInItsOwnCallback)
{
    Counts counts;
    auto timeout = makeTimeout(counts, true);
    timeout->perform(nullptr);
    // With the flag set, this success is queued rather than run; resetting the time-out drops both
    // it and the armed request.
    timeout->mainthreadSuccessCall();
    timeout->perform(nullptr);
    timeout.reset();
    processEventsFor(kWellAfterMs);
    EXPECT_EQ(counts.timeout, 0);
    EXPECT_EQ(counts.success, 0) << "queued callbacks are dropped with the time-out";

    std::unique_ptr<MIDITimeout> selfDestroying;
    int fired = 0;
    // The callback destroys its own time-out, so the second request can never fire and fired stays
    // 1.
    selfDestroying = std::make_unique<MIDITimeout>(kShort, false, nullptr, [&] {
        ++fired;
        selfDestroying.reset();
    });
    selfDestroying->perform(nullptr);
    selfDestroying->perform(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !selfDestroying; }));
    processEventsFor(kWellAfterMs);
    EXPECT_EQ(fired, 1);
}

}  // namespace
