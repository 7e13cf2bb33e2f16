// A call on a later turn of the main loop: one per burst of requests, served when the loop is about
// to wait, or by its posted event when nothing waits.

#include "KTLoopTurnCall.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(LoopTurnCall, ABurstOfRequestsIsOneCallAtTheEndOfTheTurn)
{
    int calls = 0;
    KTLoopTurnCall turn([&] { ++calls; });
    turn.request();
    turn.request();
    std::thread([&] { turn.request(); }).join();
    EXPECT_EQ(calls, 0) << "never from inside request()";

    // The loop waits for more: the call comes before it would wait, and the posted event that
    // follows finds nothing left to do.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 1);

    // Nothing waits (posted events only): the posted event serves it.
    turn.request();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 2);
}

TEST(LoopTurnCall, ARequestFromInsideTheCallGetsACallOfItsOwn)
{
    int calls = 0;
    KTLoopTurnCall* self = nullptr;
    KTLoopTurnCall turn([&] {
        if (++calls == 1)
            self->request();
    });
    self = &turn;
    turn.request();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 2);
}

}  // namespace
