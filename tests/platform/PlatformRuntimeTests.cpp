/*
 * Runs the platform runtime pieces on a real event loop. It covers notification delivery with name
 * and sender filters, posts from other threads, observers changed mid-delivery, and the coalescing
 * notification queue. It also covers delayed dispatch tied to a context object, the serial queue's
 * ordering, the user defaults store and log capture. Tests that cross threads wait with waitUntil
 * for the main loop to deliver, then often run the loop a little longer to show nothing extra
 * arrives.
 */
#include "KTDispatch.h"
#include "KTLog.h"
#include "KTNotificationCenter.h"
#include "KTNotificationQueue.h"
#include "KTSerialQueue.h"
#include "KTUserDefaults.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using velmora::test::processEventsFor;
using velmora::test::waitUntil;

namespace {

// Only their addresses matter: they serve as two distinct sender identities for filtering and
// coalescing.
int senderA;
int senderB;

TEST(NotificationCenter, DeliversByNameAndSenderFilter)
{
    KTNotificationCenter center;
    QStringList seen;
    // A nullptr sender means the observer hears this name from any sender. The expected order
    // shows observers are called in the order they were added.
    auto any = center.addObserver("N", nullptr, [&](const KTNotification& n) {
        seen << "any:" + n.userInfo.value("v").toString();
    });
    auto onlyA = center.addObserver("N", &senderA, [&](const KTNotification& n) {
        seen << "A:" + n.userInfo.value("v").toString();
    });
    center.post("N", &senderA, {{"v", 1}});
    center.post("N", &senderB, {{"v", 2}});
    center.post("Other", &senderA, {{"v", 3}});
    EXPECT_EQ(seen, (QStringList{"any:1", "A:1", "any:2"}));

    // Resetting the token removes that observer, so later posts skip it.
    onlyA.reset();
    seen.clear();
    center.post("N", &senderA, {{"v", 4}});
    EXPECT_EQ(seen, QStringList{"any:4"});
}

TEST(NotificationCenter, PostFromAnotherThreadArrivesOnTheMainThread)
{
    KTNotificationCenter center;
    std::atomic<bool> onMain{false};
    std::atomic<int> count{0};
    auto token = center.addObserver("Hop", nullptr, [&](const KTNotification&) {
        onMain = KTDispatch::isMainThread();
        ++count;
    });
    std::thread poster([&] { center.post("Hop", nullptr, {}); });
    poster.join();
    // A post from another thread must not be delivered synchronously on the poster. onMain then
    // confirms delivery ran on the main thread.
    EXPECT_EQ(count.load(), 0) << "a post from another thread must wait for the main loop";
    ASSERT_TRUE(waitUntil([&] { return count.load() == 1; }));
    EXPECT_TRUE(onMain.load());
}

TEST(NotificationCenter, ObserversChangedDuringDeliveryTakeEffectOnTheNextPost)
{
    KTNotificationCenter center;
    int first = 0;
    int added = 0;
    KTObserverToken late;
    KTObserverToken second;
    auto token = center.addObserver("N", nullptr, [&](const KTNotification&) {
        ++first;
        if (!late.isActive())
            late = center.addObserver("N", nullptr, [&](const KTNotification&) { ++added; });
        second.reset();  // an observer removed mid-delivery is not called afterwards
    });
    int secondCalls = 0;
    second = center.addObserver("N", nullptr, [&](const KTNotification&) { ++secondCalls; });

    center.post("N");
    EXPECT_EQ(first, 1);
    // An observer added during a delivery is not called for that same post. second was removed
    // before its turn, so it is never called.
    EXPECT_EQ(added, 0);
    EXPECT_EQ(secondCalls, 0);
    center.post("N");
    // The isActive check adds late only once, so the second post calls it exactly once.
    EXPECT_EQ(added, 1);
}

TEST(NotificationQueue, CoalescesByNameAndSenderUntilTheNextTurn)
{
    KTNotificationCenter center;
    KTNotificationQueue queue(center);
    QList<QPair<const void*, int>> seen;
    auto token = center.addObserver("T", nullptr, [&](const KTNotification& n) {
        seen.append({n.sender, n.userInfo.value("v").toInt()});
    });
    queue.enqueue("T", &senderA, {{"v", 1}});
    queue.enqueue("T", &senderA, {{"v", 2}});
    queue.enqueue("T", &senderB, {{"v", 3}});
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    processEventsFor(20);
    // Two enqueues with the same name and sender collapsed into one, and the first one's userInfo
    // (v=1) survived. processEventsFor(20) shows no late extra delivery.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], qMakePair(static_cast<const void*>(&senderA), 1));
    EXPECT_EQ(seen[1], qMakePair(static_cast<const void*>(&senderB), 3));

    // After a flush, the same name and sender are delivered again rather than coalesced into the
    // earlier one.
    queue.enqueue("T", &senderA, {{"v", 4}});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[2].second, 4);
}

TEST(Dispatch, AfterIsDroppedWithItsContext)
{
    int fired = 0;
    auto* context = new QObject;
    KTDispatch::after(0.01, context, [&] { ++fired; });
    KTDispatch::after(0.01, nullptr, [&] { ++fired; });
    // Deleting the context cancels its pending call. The call with no context still fires, and the
    // extra 30 ms shows the cancelled one never does.
    delete context;
    ASSERT_TRUE(waitUntil([&] { return fired == 1; }));
    processEventsFor(30);
    EXPECT_EQ(fired, 1);
}

TEST(SerialQueue, RunsBlocksInOrderOnItsOwnThread)
{
    KTSerialQueue queue("com.velmoraapps.velmora.test");
    std::vector<int> order;
    std::atomic<bool> offMain{true};
    for (int i = 0; i < 5; ++i) {
        // i is captured by value. order is written only on the queue's thread and read after sync.
        queue.async([&, i] {
            if (KTDispatch::isMainThread())
                offMain = false;
            order.push_back(i);
        });
    }
    // An empty sync block returns only after every earlier async block ran, because the queue runs
    // blocks in order.
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(offMain.load());
    // The queue's thread takes the queue's label as its name.
    EXPECT_EQ(queue.thread()->objectName(), "com.velmoraapps.velmora.test");
}

TEST(UserDefaults, RegisteredDefaultsStoredValuesAndRemoval)
{
    KTUserDefaults& defaults = KTUserDefaults::standardUserDefaults();
    // The store must not sit under .config/VelmoraApps. resetForTesting then clears anything
    // earlier tests left.
    EXPECT_FALSE(defaults.storePath().contains(".config/VelmoraApps")) << defaults.storePath().toStdString();
    defaults.resetForTesting();

    defaults.registerDefaults({{"flag", true}, {"count", 3}});
    EXPECT_TRUE(defaults.boolForKey("flag"));
    EXPECT_EQ(defaults.integerForKey("count"), 3);
    // Registered defaults answer until a value is stored. A key with neither gives an invalid
    // QVariant.
    EXPECT_FALSE(defaults.objectForKey("missing").isValid());

    defaults.setBool(false, "flag");
    defaults.setInteger(42, "output");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000);
    defaults.setObject(when, "com.velmoraapps.handoff.lastConnectedAt");
    // Writes to the file, which is what lets the separate reader below see the stored values.
    EXPECT_TRUE(defaults.synchronize());

    // A second reader of the same file sees what was written.
    KTUserDefaults reader(defaults.storePath());
    EXPECT_FALSE(reader.boolForKey("flag"));
    EXPECT_EQ(reader.integerForKey("output"), 42);
    EXPECT_EQ(reader.dateForKey("com.velmoraapps.handoff.lastConnectedAt"), when);

    defaults.removeObjectForKey("flag");
    EXPECT_TRUE(defaults.boolForKey("flag")) << "removal falls back to the registered default";
}

TEST(Log, CapturesSystemAndStandardOutputLines)
{
    KTLogCapture capture;
    qCWarning(lcMidi) << "system line";
    KTLog::standardOutput(QStringLiteral("[KTMIDIDiag]   a printed line"));
    // Standard output lines go through a writer thread. Flushing first makes the captured lines
    // complete.
    KTLog::flushStandardOutput();
    EXPECT_TRUE(capture.systemContains("system line"));
    EXPECT_EQ(capture.standardOutputLines(), QStringList{"[KTMIDIDiag]   a printed line"});
}

// Run twice: as the test, it starts this program again as a child whose stdout is a pipe nobody
// reads; as the child, it fills that pipe through the writer thread and quits.
TEST(Log, QuitsWhileStdoutIsABlockedPipe)
{
    // This variable marks the child run.
    constexpr const char* kChildVariable = "VELMORA_TEST_STDOUT_FLOOD_CHILD";
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        const QString line(200, QLatin1Char('x'));
        // 4000 lines of 200 characters is about 800 KB, far more than an unread pipe holds on
        // Linux (64 KiB by default). The writes therefore block, and exit(0) must still finish.
        for (int i = 0; i < 4000; ++i)
            KTLog::standardOutput(line);
        std::exit(0);
    }
    int pipeEnds[2];
    // Close-on-exec: the child keeps only the write end, as its standard output.
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    // Runs only this test in a child, with the pipe's write end as its stdout and a 60 s limit. An
    // empty status means the child did not end in time.
    const auto status = velmora::test::runTestInChildProcess("Log.QuitsWhileStdoutIsABlockedPipe", kChildVariable,
                                                             60000, pipeEnds[1]);
    ::close(pipeEnds[1]);
    ::close(pipeEnds[0]);
    ASSERT_TRUE(status) << "quitting hung on the unread stdout";
    // The child must end normally with status 0.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
