#pragma once

// What every test program shares; waiting on conditions comes from tools/support (Waiting.h), which
// the benchmarks use too.

#include "ChannelMessages.h"
#include "Waiting.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

namespace velmora::test {

// Bytes from hexadecimal text; blanks are ignored ("B0 07 7F").
QByteArray hex(const char* text);

// A MIDI message as the outputs take it, and back.
std::span<const std::uint8_t> view(const QByteArray& message);
QByteArray bytes(std::span<const std::uint8_t> message);
// Messages written in hex, one each; and back, for a failure's line ("90 3c 64 | 80 3c 00").
QList<QByteArray> hexList(std::initializer_list<const char*> messages);
std::string shown(const QList<QByteArray>& messages);

// Channel messages; channel 0 unless given, velocity 100.
QByteArray message3(int status, int first, int second);
QByteArray controlChange(int controller, int value, int channel = 0);
QByteArray noteOn(int note);
QByteArray noteOff(int note);

// Runs one test of this program again in a child process whose environment has childVariable set,
// so that the test can play the child's part (what must happen as a process ends, for instance).
// Gives the child's wait status, or nothing when it did not end within timeoutMs (it is killed
// then). stdoutFd, when not -1, becomes the child's standard output.
std::optional<int> runTestInChildProcess(const char* testName, const char* childVariable, int timeoutMs = 120000,
                                         int stdoutFd = -1);

// Puts the process's settings in a temporary file and prepares the environment (offscreen widgets).
void prepareTestProcess();

}  // namespace velmora::test
