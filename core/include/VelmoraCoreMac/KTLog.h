#pragma once
// Logging for the whole framework and program.
//
// "System log" lines go through Qt logging categories (stderr, which journald keeps under systemd).
// Standard-output lines are the MIDI engine's printed notices; they are handed to a writer thread so
// that a slow pipe on stdout never stalls a MIDI send. Tests capture both with KTLogCapture
// (KTLogCapture.h, inside the library).

#include "VelmoraCoreMacExport.h"

#include <QByteArrayView>
#include <QLoggingCategory>
#include <QString>
#include <cstdint>

// The logging categories (Q_LOGGING_CATEGORY in the library), one per area.
VELMORA_EXPORT const QLoggingCategory& lcMidi();
VELMORA_EXPORT const QLoggingCategory& lcConnection();
VELMORA_EXPORT const QLoggingCategory& lcBle();
VELMORA_EXPORT const QLoggingCategory& lcUsb();
VELMORA_EXPORT const QLoggingCategory& lcModel();
VELMORA_EXPORT const QLoggingCategory& lcSequencer();
VELMORA_EXPORT const QLoggingCategory& lcApp();
// The per-message lines of the MIDI engine: their debug level (off unless QT_LOGGING_RULES asks)
// says whether they are printed.
VELMORA_EXPORT const QLoggingCategory& lcMidiMessages();

namespace KTLog {

// One line for standard output; the newline is added. Never blocks on the output itself: when the
// writer falls half a megabyte behind, further lines are dropped and counted.
VELMORA_EXPORT void standardOutput(const QString& line);
// The same for a line already in UTF-8 (no newline): a caller that prints the same line again and
// again keeps its bytes and hands them over without any allocation.
VELMORA_EXPORT void standardOutputUtf8(QByteArrayView line);

// Blocks until every line handed over so far has been written (used at exit and by tests).
VELMORA_EXPORT void flushStandardOutput();

// For an end of the process that skips the exit handlers (std::_Exit): writes the lines handed over
// so far as a normal exit does, waiting at most a second for an output nobody reads; lines handed
// over later are dropped.
VELMORA_EXPORT void finishStandardOutput();

VELMORA_EXPORT std::uint64_t droppedStandardOutputLines();

}  // namespace KTLog
