#pragma once
// The ALSA sequencer as other programs see the program's port: its listing by aconnect, and a
// reader (aseqdump) subscribed to it, as a synthesizer would be.

#include "RealStack.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <optional>

namespace realstack {

inline const QString kSequencerClient = QStringLiteral("Velmora Rezerud");
inline const QString kSequencerPort = QStringLiteral("Velmora Rezerud Output");

struct SequencerPort {
    int client = -1;
    int port = -1;
    bool found() const { return client >= 0; }
    QString address() const { return QStringLiteral("%1:%2").arg(client).arg(port); }
};

// A channel message's bytes: status (with the channel), then one data byte for a program change or
// channel pressure, two for the rest.
QByteArray channelMessage(int status, int first, int second = 0);

// The program's port among those others can read from and subscribe to (`aconnect -i`).
SequencerPort findProgramPort();
// Whether `aconnect -l` lists a client of this name.
bool sequencerListsClient(const QString& name);
// /proc/asound/seq/clients, for the logs.
QString sequencerClients();

// A reader of a port, as another program subscribes to it: aseqdump, or this program's own small
// reader that takes only notes (a client event filter, as a sound module that wants only notes
// sets). Keeps what it printed: the control changes 7 on channel 0 as values, and every channel
// message as its bytes, each with the time it arrived here.
class SequencerReader : public QObject {
public:
    enum class Kind { aseqdump, notesOnly };
    SequencerReader(Report& report, const SequencerPort& port, const QString& logName, Kind kind = Kind::aseqdump);
    ~SequencerReader() override;

    // Subscribed and reading.
    bool waitUntilReady(int timeoutMs);
    // SIGSTOP and SIGCONT: a reader that stalls, as a busy synthesizer does, and goes on.
    void stall();
    void resume();

    // Marks a point in what arrived; the values since a mark.
    qsizetype mark() const { return values_.size(); }
    QList<int> valuesSince(qsizetype mark) const { return values_.mid(mark); }
    std::optional<int> lastValue() const;
    // Waits until the last value arrived after mark is this one.
    bool waitForLast(int value, qsizetype mark, int timeoutMs);
    // Waits until nothing arrived for quietMs.
    bool waitUntilQuiet(int quietMs, int timeoutMs);
    // Lines other than control changes (what aseqdump says about anything else).
    QStringList otherLines() const { return other_; }

    // Every channel message that arrived (note on and off, control change, program change, pitch
    // bend), as MIDI bytes; a note on of velocity 0 is shown as a note off.
    qsizetype messageMark() const { return messages_.size(); }
    QList<QByteArray> messagesSince(qsizetype mark) const { return messages_.mid(mark); }
    // Waits until a message arrived after mark for which found() holds.
    bool waitForMessage(qsizetype mark, const std::function<bool(const QByteArray&)>& found, int timeoutMs);
    bool running() const { return process_.state() == QProcess::Running; }

private:
    void read();

    QProcess process_;
    QByteArray pending_;
    QFile* log_ = nullptr;
    bool ready_ = false;
    QList<int> values_;
    QList<QByteArray> messages_;
    double lastArrival_ = 0;
    QStringList other_;
};

// realstack-checks --read CLIENT:PORT --notes-only: the small reader, run as a program of its own so
// that it can be stopped and go on as aseqdump can. Prints what it reads as aseqdump does; returns
// the exit status.
int runNotesOnlyReader(const QString& address);

}  // namespace realstack
