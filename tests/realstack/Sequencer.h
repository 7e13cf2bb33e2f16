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

// The program's port among those others can read from and subscribe to (`aconnect -i`).
SequencerPort findProgramPort();
// Whether `aconnect -l` lists a client of this name.
bool sequencerListsClient(const QString& name);
// /proc/asound/seq/clients, for the logs.
QString sequencerClients();

// aseqdump on a port: every control change it prints, with the time it arrived here.
class SequencerReader : public QObject {
public:
    SequencerReader(Report& report, const SequencerPort& port, const QString& logName);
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

private:
    void read();

    QProcess process_;
    QByteArray pending_;
    QFile* log_ = nullptr;
    bool ready_ = false;
    QList<int> values_;
    double lastArrival_ = 0;
    QStringList other_;
};

}  // namespace realstack
