#pragma once
// A call on a later turn of the main loop that costs no allocation: while one is pending, further
// requests join it, so a burst between two turns becomes one call. It is for the per-message path,
// where KTDispatch::async (a function object and an event per call) would allocate for every value.
//
// The function runs on the main thread at the end of a turn of its loop, once the handlers of that
// turn have returned: when the loop's dispatcher says it is awake again after dispatching, or is
// about to wait (QCoreApplication::exec(), processEvents() and waitUntil() loops all pass there).
// Every call object of the process is served there, again and again until none is pending, so a
// call that asks for another (a change that leads to a notification) is served before the loop
// waits. A request made on the main thread needs no more than that; one made on another thread
// also posts an event (from a few fixed slots), so that a sleeping loop wakes up.
//
// Note that QCoreApplication::sendPostedEvents() alone does not serve a request made on the main
// thread: run the loop (processEvents()). The pending flag is cleared before the function runs: a
// request made from inside it gets a call of its own.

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

    // Asks for one call; nothing when one is pending already. Any thread.
    void request();

    // Runs the function when a call is pending; true when it ran. Main thread.
    bool serve();
    // Posts the event for a call still pending (the loop's watcher, when it stops serving).
    void wakeIfPending();

protected:
    bool event(QEvent* event) override;

private:
    void post();

    std::function<void()> function_;
    std::atomic<bool> pending_{false};
};
