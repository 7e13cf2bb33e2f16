#pragma once
// A call on a later turn of the main loop that costs no allocation: while one is pending, further
// requests join it, so a burst between two turns becomes one call. It is for the per-message path,
// where KTDispatch::async (a function object and an event per call) would allocate for every value.
//
// request() may be called from any thread. The function runs on the main thread once the handlers
// of the current turn have returned: when the loop is about to wait for more events, or, when
// nothing waits (QCoreApplication::processEvents() without waiting, sendPostedEvents()), from a
// posted event like any queued call. Whichever comes first serves the request; the other finds
// nothing to do. The pending flag is cleared before the function runs: a request made from inside
// it gets a call of its own, later.

#include <QObject>

#include <atomic>
#include <functional>

class KTLoopTurnCall : public QObject {
public:
    // Made on any thread; the object moves to the main thread (the application must exist).
    explicit KTLoopTurnCall(std::function<void()> function);
    ~KTLoopTurnCall() override;
    KTLoopTurnCall(const KTLoopTurnCall&) = delete;
    KTLoopTurnCall& operator=(const KTLoopTurnCall&) = delete;

    // Asks for one call; nothing when one is pending already.
    void request();

protected:
    bool event(QEvent* event) override;

private:
    void watchLoop();
    void serve();

    std::function<void()> function_;
    std::atomic<bool> pending_{false};
    std::atomic<bool> loopWatched_{false};
};
