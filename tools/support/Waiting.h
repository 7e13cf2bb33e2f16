#pragma once
// Waiting on conditions while the main loop runs, for tests and benchmarks alike: never a fixed
// sleep that a loaded machine can miss, always a condition with a generous time limit.

#include <QtGlobal>

#include <functional>

namespace velmora::test {

// Runs the event loop until predicate() holds or the timeout passes; returns the last answer.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 30000);

// Runs the event loop until predicate() holds, for as long as progress() keeps changing (what a
// flood that drains at a loaded machine's pace has brought so far): it gives up only once progress()
// stayed the same for stillMs. The test's own time-out bounds the whole wait. Returns the last
// answer.
bool waitWhileProgressing(const std::function<bool()>& predicate, const std::function<qint64()>& progress,
                          int stillMs = 30000);

// Runs the event loop for the given time (for "nothing more happens" checks, never for timing).
void processEventsFor(int milliseconds);

}  // namespace velmora::test
