#pragma once
// Logging for the whole framework and program.
//
// "System log" lines go through Qt logging categories (stderr, which journald keeps under systemd).
// Standard-output lines are the MIDI engine's printed notices; they are handed to a writer thread so
// that a slow pipe on stdout never stalls a MIDI send. Tests capture both with KTLogCapture.

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(lcMidi)
Q_DECLARE_LOGGING_CATEGORY(lcConnection)
Q_DECLARE_LOGGING_CATEGORY(lcBle)
Q_DECLARE_LOGGING_CATEGORY(lcUsb)
Q_DECLARE_LOGGING_CATEGORY(lcModel)
Q_DECLARE_LOGGING_CATEGORY(lcSequencer)
Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace KTLog {

// One line for standard output; the newline is added. Never blocks on the output itself: when the
// writer falls more than a few thousand lines behind, further lines are dropped and counted.
void standardOutput(const QString& line);

// Blocks until every line handed over so far has been written (used at exit and by tests).
void flushStandardOutput();

std::uint64_t droppedStandardOutputLines();

}  // namespace KTLog

// While alive, keeps a copy of every system-log message and standard-output line of the process.
// One capture at a time; messages still reach their usual destination.
class KTLogCapture {
public:
    KTLogCapture();
    ~KTLogCapture();
    KTLogCapture(const KTLogCapture&) = delete;
    KTLogCapture& operator=(const KTLogCapture&) = delete;

    QStringList systemLines() const;
    QStringList standardOutputLines() const;
    bool systemContains(const QString& fragment) const;
    void clear();
};
