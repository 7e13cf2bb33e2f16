#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace velmora::test {

// Runs the event loop until predicate() holds or the timeout passes; returns the last answer.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 10000);

// Runs the event loop for the given time (for "nothing more happens" checks, never for timing).
void processEventsFor(int milliseconds);

// Bytes from hexadecimal text; blanks are ignored ("B0 07 7F").
QByteArray hex(const char* text);

// Puts the process's settings in a temporary file and prepares the environment (offscreen widgets).
void prepareTestProcess();

}  // namespace velmora::test
