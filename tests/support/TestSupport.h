#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace velmora::test {

// Runs the event loop until predicate() holds or the timeout passes; returns the last answer.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 30000);

// Runs the event loop for the given time (for "nothing more happens" checks, never for timing).
void processEventsFor(int milliseconds);

// Bytes from hexadecimal text; blanks are ignored ("B0 07 7F").
QByteArray hex(const char* text);

// Runs one test of this program again in a child process whose environment has childVariable set,
// so that the test can play the child's part (what must happen as a process ends, for instance).
// Gives the child's wait status, or nothing when it did not end within timeoutMs (it is killed
// then). stdoutFd, when not -1, becomes the child's standard output.
std::optional<int> runTestInChildProcess(const char* testName, const char* childVariable, int timeoutMs = 120000,
                                         int stdoutFd = -1);

// Puts the process's settings in a temporary file and prepares the environment (offscreen widgets).
void prepareTestProcess();

}  // namespace velmora::test
