#pragma once
// Calls onto the main thread's loop: the main queue of the design.

#include <QObject>

#include <functional>

namespace KTDispatch {

bool isMainThread();

// Runs fn on a later turn of the main loop, from any thread. Calls queued from one thread run in
// the order they were queued.
void async(std::function<void()> fn);

// As async(), dropped when context is destroyed before the turn comes.
void async(const QObject* context, std::function<void()> fn);

// Runs fn on the main loop after the given number of seconds (0 or less: the next turn), dropped
// when context is destroyed first. A null context ties it to the application object.
void after(double seconds, const QObject* context, std::function<void()> fn);

// A repeating timer's interval in the whole milliseconds QTimer counts: at least 1 (a 0 ms timer
// would spin the loop; not a number counts as 0), at most what an int holds.
int repeatingIntervalMilliseconds(double seconds);

}  // namespace KTDispatch
