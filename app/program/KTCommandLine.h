#pragma once
// The program's command line: --help and --version answer and end the program; the program takes
// no other option and no argument, and anything else is a usage error (exit status 2, as command
// line tools do) rather than being ignored. The help lists the environment variables the program
// reads, since those are where its settings for a session are.

#include <QString>
#include <QStringList>

#include <optional>

namespace KTCommandLine {

constexpr int kUsageErrorStatus = 2;

// True when the arguments (argv as given) ask only for help or the version: then they are answered
// without a window system, so that they work without a display.
bool asksForHelpOrVersion(int argc, const char* const* argv);

// Answers the arguments (the program's name first, Qt's own options already taken out by the
// application object): prints the help or the version on standard output, or a usage error on
// standard error, and gives the exit status; nothing when the program should run.
std::optional<int> answer(const QStringList& arguments);

// The help's list of environment variables, one "NAME  meaning" line each.
QString environmentHelp();

}  // namespace KTCommandLine
