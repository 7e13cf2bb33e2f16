#pragma once
// The program's command line: --help and --version answer and end the program; the program takes
// no other option and no argument, and anything else is a usage error (exit status 2, as command
// line tools do) rather than being ignored. The help lists the environment variables the program
// reads, since those are where its settings for a session are.

#include <QString>

#include <optional>

namespace KTCommandLine {

constexpr int kUsageErrorStatus = 2;

// Decides the arguments (argv as given) before the application object exists, so that it works
// without a display: prints the help or the version on standard output, or a usage error on
// standard error, and gives the exit status; nothing when the program should run. Qt's own options
// (-platform, -style, ...) are let through for the application object to take.
std::optional<int> answer(int argc, const char* const* argv);

// The help's list of environment variables, one "NAME  meaning" line each.
QString environmentHelp();

}  // namespace KTCommandLine
