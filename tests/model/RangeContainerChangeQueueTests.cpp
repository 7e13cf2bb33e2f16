// Container changes on their way to the main loop: one line, in the order the changes were made,
// whatever thread made them; calls wait their turn in the same line.

#include "KTMidiRangeContainer.h"
#include "KTMidiRangeValue.h"
#include "KTNotificationCenter.h"
#include "KTRangeContainerChangeQueue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Channel 0 with the given controller number, and two points mapping position 0 to value 0 and
// position 1 to value 127.
std::shared_ptr<KTMidiRangeContainer> ccContainer(quint64 controller)
{
    return KTMidiRangeContainer::containerWithChannel(
        0, controller, false,
        QList<std::shared_ptr<KTMidiRangeValue>>{KTMidiRangeValue::valueWithRangePosition(0.0, 0),
                                                 KTMidiRangeValue::valueWithRangePosition(1.0, 127)});
}

TEST(RangeContainerChangeQueue, ChangesAndCallsKeepTheirOrderAcrossThreads)
{
    // The default queue is process-wide, so this test sees every change and call enqueued by the
    // steps below; the observer stays registered while the token lives.
    KTRangeContainerChangeQueue& changes = KTRangeContainerChangeQueue::defaultQueue();
    QStringList seen;
    // An empty oldValue, written as "none", marks the first position a container takes.
    auto token = changes.addObserver([&](const KTRangeContainerChange& change) {
        seen << QStringLiteral("cc%1 %2 <- %3")
                    .arg(change.rangeContainer->controllerNumber())
                    .arg(change.newValue.value(0))
                    .arg(change.oldValue.isEmpty() ? QStringLiteral("none") : QString::number(change.oldValue.value(0)));
    });
    // Enqueued calls take a plain function and a void* context, so the lambda cannot capture; it
    // reaches the list through this static pointer, which is set before any call is enqueued.
    static QStringList* calls = nullptr;
    calls = &seen;
    const auto call = [](void*, const std::array<std::uint8_t, 3>& bytes) { *calls << QStringLiteral("call %1").arg(bytes[2]); };

    const auto a = ccContainer(1);
    const auto b = ccContainer(2);
    a->setCurrentRangePosition(QList<double>{0.25}, true, nullptr);
    changes.enqueueCall(call, nullptr, {0, 0, 1});
    // A transition moves its container on the playback thread.
    std::thread([&] { b->setCurrentRangePosition(QList<double>{0.5}, true, nullptr); }).join();
    // The old value 0.25 comes from the first change to a, even though b changed on another thread
    // in between.
    a->setCurrentRangePosition(QList<double>{0.75}, true, nullptr);
    changes.enqueueCall(call, nullptr, {0, 0, 2});
    EXPECT_TRUE(changes.hasPending());
    // Entries only queue up here; observers and calls run on the main loop's next turn.
    EXPECT_TRUE(seen.isEmpty()) << "nothing is handed on before the loop's turn";

    // One turn of the loop hands on all five entries in the order they were enqueued, calls
    // interleaved with changes.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QStringList{"cc1 0.25 <- none", "call 1", "cc2 0.5 <- none", "cc1 0.75 <- 0.25", "call 2"}));
    EXPECT_FALSE(changes.hasPending());
}

TEST(RangeContainerChangeQueue, ObserversOfTheNotificationGetItsUserInfo)
{
    const auto container = ccContainer(7);
    int posts = 0;
    QVariantMap userInfo;
    {
        // The observer lives only inside this block, so it is removed once the loop turn below has
        // posted.
        auto token = KTNotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(NotificationRangeContainerDidChangeValue), nullptr, [&](const KTNotification& n) {
                ++posts;
                userInfo = n.userInfo;
            });
        container->setCurrentRangePosition(QList<double>{0.1, 0.2}, true, nullptr);
        // Passing false sets the position without queuing a change, so no second post follows.
        container->setCurrentRangePosition(QList<double>{0.3}, false, nullptr);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(posts, 1) << "a position taken without broadcasting is not posted";
    EXPECT_EQ(userInfo.value("rangeContainer").value<std::shared_ptr<KTMidiRangeContainer>>(), container);
    EXPECT_EQ(userInfo.value("newValue").value<QList<double>>(), (QList<double>{0.1, 0.2}));
    // The container had no position before, so the old value is an empty list.
    EXPECT_EQ(userInfo.value("oldValue").value<QList<double>>(), QList<double>());
    EXPECT_FALSE(userInfo.contains("dataWrapper"));
    // The unbroadcast second position still becomes the current one.
    EXPECT_EQ(container->currentRangePosition(), QList<double>{0.3});
}

}  // namespace
