#pragma once
// Waits a fixed time for a success signal and calls a time-out callback when none comes: the
// tempo listener uses one to notice that incoming MIDI clock has stopped.
//
// Each perform() arms one request on the main loop, due timeoutInterval seconds later; a success
// report cancels every request armed before it, from whichever thread it comes. Requests armed by
// several perform() calls without a success in between each fire. With mainThread set, the
// success and time-out callbacks run on the main loop; otherwise on the thread that reports the
// success, and on the main loop for the time-out (where the requests live).
//
// Construct and destroy it on the main thread, or at least while none of its callbacks runs.

#include <cstddef>
#include <functional>
#include <utility>

class MIDITimeout {
public:
    MIDITimeout(double timeoutInterval, bool onMainThread, std::function<void()> success, std::function<void()> timeout);
    // Cancels the pending requests; callbacks already queued are dropped.
    ~MIDITimeout();
    MIDITimeout(const MIDITimeout&) = delete;
    MIDITimeout& operator=(const MIDITimeout&) = delete;

    // Arms a request (posted to the main loop) and runs operation at once on the calling thread.
    template <typename Operation>
    void perform(Operation&& operation)
    {
        armLater();
        std::forward<Operation>(operation)();
    }
    void perform(std::nullptr_t) { armLater(); }
    // Reports success: the same as mainthreadSuccessCall().
    void succeed();
    void mainthreadSuccessCall();
    // What a due request calls; also callable directly.
    void messageTimeout();

    double timeoutInterval() const;
    bool mainThread() const;
    // While set, the success callback is not called (the requests are still cancelled).
    bool disableSuccess() const;
    void setDisableSuccess(bool disable);
    // While set, the time-out callback is not called.
    bool disableFailure() const;
    void setDisableFailure(bool disable);

private:
    void armLater();

    class Core;
    Core* core_;
};
