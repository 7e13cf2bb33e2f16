#pragma once

// What every test program shares; waiting on conditions comes from tools/support (Waiting.h), which
// the benchmarks use too.

#include "Waiting.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace velmora::test {

// Bytes from hexadecimal text; blanks are ignored ("B0 07 7F").
QByteArray hex(const char* text);

// A MIDI message as the outputs take it, and back.
std::span<const std::uint8_t> view(const QByteArray& message);
QByteArray bytes(std::span<const std::uint8_t> message);

// Runs one test of this program again in a child process whose environment has childVariable set,
// so that the test can play the child's part (what must happen as a process ends, for instance).
// Gives the child's wait status, or nothing when it did not end within timeoutMs (it is killed
// then). stdoutFd, when not -1, becomes the child's standard output.
std::optional<int> runTestInChildProcess(const char* testName, const char* childVariable, int timeoutMs = 120000,
                                         int stdoutFd = -1);

// Puts the process's settings in a temporary file and prepares the environment (offscreen widgets).
void prepareTestProcess();

}  // namespace velmora::test
