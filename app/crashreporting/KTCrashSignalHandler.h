#pragma once
// Catches the signals a crash raises (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP) and
// writes a small crash record before the process ends as it would have without the handler.
//
// The record is plain text, one entry per line (KTCrashRecord reads it):
//   velmora-crash-record 1
//   signal <number>
//   time <seconds since 1970, UTC>
//   release <release name>
//   frame 0x<address>          one per stack frame, innermost first
//   map <line of /proc/self/maps>   each executable mapping, to turn addresses into module offsets
//
// Everything the handler needs is prepared by install(); in the handler only async-signal-safe
// calls run (open, read, write, close, clock_gettime, sigaction, raise) plus backtrace(), which
// install() calls once so that its unwinder is loaded: on glibc 2.35 and later the unwinder finds
// frames through _dl_find_object, which takes no lock and allocates nothing.
// Limitation: the handler runs on an alternate stack only for the thread that called install();
// a stack overflow on another thread ends the process without a record.

#include <QByteArray>
#include <QString>

namespace KTCrashSignalHandler {

// Installs the handlers; a fatal signal then writes the record to recordPath. False (and nothing
// installed) when the path is too long for the handler's buffer. Installing again replaces the
// record path and release.
bool install(const QString& recordPath, const QByteArray& releaseName);
// Puts back the handlers that were there before install().
void uninstall();
bool isInstalled();

}  // namespace KTCrashSignalHandler
