#pragma once
// A delayed call on the main thread, counted in whole milliseconds.

#include <functional>

namespace DispatchQueueExtensions {

// Runs block on the main thread after seconds, cut to whole milliseconds toward zero (0.0019 s
// runs after 1 ms, 0.0009 s on the next turn of the main loop).
void mainAfter(double seconds, std::function<void()> block);

}  // namespace DispatchQueueExtensions
