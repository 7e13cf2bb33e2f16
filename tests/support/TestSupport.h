#pragma once

// What every test program shares; waiting on conditions comes from tools/support (Waiting.h), which
// the benchmarks use too.

#include "Waiting.h"

#include <QByteArray>
#include <QString>

namespace velmora::test {

// Bytes from hexadecimal text; blanks are ignored ("B0 07 7F").
QByteArray hex(const char* text);

// Puts the process's settings in a temporary file and prepares the environment (offscreen widgets).
void prepareTestProcess();

}  // namespace velmora::test
