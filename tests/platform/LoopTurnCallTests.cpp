// A call on a later turn of the main loop: one per burst of requests, served at the end of the turn
// the requests were made in, or by its posted event when the request came from another thread.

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

    // The loop's next pass serves it; the event posted by the other thread finds nothing to do.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 1);

    // A request from another thread alone: its posted event serves it, without a pass of the loop.
    std::thread([&] { turn.request(); }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 2);
}

TEST(LoopTurnCall, CallsThatAskForEachOtherAreServedBeforeTheLoopWaits)
{
    int first = 0;
    int second = 0;
    KTLoopTurnCall* other = nullptr;
    KTLoopTurnCall* self = nullptr;
    KTLoopTurnCall b([&] { ++second; });
    KTLoopTurnCall a([&] {
        // Asks for itself once more, and for the other call (made before it, so already passed in
        // this round).
        if (++first == 1)
            self->request();
        other->request();
    });
    self = &a;
    other = &b;
    a.request();
    QCoreApplication::processEvents();
    // a ran twice and asked for b each time: b ran after each of them, within the one pass.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
}

}  // namespace
