#pragma once
// Timers that run a callback.

#include <QTimer>

#include <functional>

namespace NSTimer_iOS9BlockSupport {

// Starts a timer on the calling thread's event loop that runs the callback every interval seconds
// (once when repeats is false), with the callback kept as the timer's "userInfo" property. A
// one-shot timer deletes itself after it fired; a repeating one runs until the caller deletes it.
// Intervals below 1 ms run every millisecond.
QTimer* scheduledTimer_ios9_WithTimeInterval(double interval, bool repeats, std::function<void()> block);

// Runs the timer's "userInfo" when it is a callback; anything else is ignored.
void runBlock(QTimer* timer);

}  // namespace NSTimer_iOS9BlockSupport
