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
#include <QStringList>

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
// A port of the first client of that name: one others can read from (`aconnect -i`) or write to
// (`aconnect -o`).
SequencerPort findPort(const QString& clientName, const QString& portName, bool readable);
// The ports a port sends to (its subscribers, as `aconnect -l` lists them).
QStringList subscribersOf(const SequencerPort& port);
// Whether `aconnect -l` lists a client of this name.
bool sequencerListsClient(const QString& name);
// /proc/asound/seq/clients, for the logs.
QString sequencerClients();

// How the checks' own reader reads (realstack-checks --read ADDRESS [OPTIONS]; OwnReader.cpp).
struct OwnReaderOptions {
    // Names its sequencer client.
    QString name = QStringLiteral("realstack reader");
    // FluidSynth reads in its place, on its own alsa_seq driver (realstack-fluidsynth-reader, beside
    // realstack-checks; fluidsynth/FluidSynthReader.cpp). Only name applies to it.
    bool fluidsynth = false;
    // --notes-only: an event filter lets nothing but note on and note off in.
    bool notesOnly = false;
    // --slow MS: a pause after each event, so that it reads slower than a burst.
    int slowMs = 0;
    // --process MS: a pause after all that one read() brought, as a synthesizer renders before it
    // reads again; its reads block in the kernel meanwhile.
    int processMs = 0;
    // --cpu N: it runs only on CPU N, so that a second sender that holds that CPU keeps it asleep
    // in its read() for as long as it holds it.
    int cpu = -1;
    // --ports N: subscribed to the source with N ports of one client (one queue for them all).
    int ports = 1;
    // --queue N: its input queue holds N events (0: the sequencer's default, 200), so that fewer
    // events overflow it.
    int queue = 0;

    // The client's name, by which /proc/asound/seq/clients lists its queue and the program's log
    // names it, and its port that reads: FluidSynth names both after name its own way.
    QString clientName() const;
    QString portName() const;

    QStringList arguments() const;
    // From realstack-checks' arguments after --read ADDRESS; empty when they are not these options.
    static std::optional<OwnReaderOptions> parse(const QStringList& arguments);
};

// A reader of a port, as another program subscribes to it: aseqdump, or the checks' own reader.
// Keeps what it printed: the control changes 7 on channel 0 as values, and every channel message as
// its bytes, each with the time it arrived here and, for the own reader, the port that got it.
class SequencerReader : public QObject {
public:
    enum class Kind { aseqdump, notesOnly };
    SequencerReader(Report& report, const SequencerPort& port, const QString& logName, Kind kind = Kind::aseqdump);
    // The checks' own reader.
    SequencerReader(Report& report, const SequencerPort& port, const QString& logName, const OwnReaderOptions& options);
    ~SequencerReader() override;

    // Subscribed and reading.
    bool waitUntilReady(int timeoutMs);
    // SIGSTOP and SIGCONT: a reader that stalls, as a busy synthesizer does, and goes on. stall()
    // returns once every thread of the reader is stopped: the signal only asks, and a reader still
    // running reads what a check meant it to lose.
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
    // Those that reached one port of the own reader (0, 1, ... in the order it made them).
    QList<QByteArray> messagesSince(qsizetype mark, int port) const;
    // Waits until a message arrived after mark for which found() holds.
    bool waitForMessage(qsizetype mark, const std::function<bool(const QByteArray&)>& found, int timeoutMs);
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    // The own reader's ports (1 for aseqdump).
    int ports() const { return portsCount_; }
    // Ends it (SIGTERM, then SIGKILL), as a user closes a program.
    void end();

    // The own reader's and FluidSynth's lines each time a read() found that the queue had overflowed
    // ("Overflow: read() said -ENOSPC ...").
    QStringList overflows() const { return overflows_; }
    // One read() of the own reader: how many events it brought, how many of them the second sender's,
    // when it returned (now()'s clock), and the channel messages it brought (messagesSince()'s
    // indices begin to end).
    struct Read {
        int events = 0;
        int fromSecondSender = 0;
        double at = 0;
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    // The read that ended before the first overflow line; empty when there is none, or the reader
    // does not say what each read brought.
    std::optional<Read> readBeforeOverflow() const;
    // FluidSynth's own account of what it holds (FluidSynthState): asked for with SIGUSR1, its lines
    // once all are printed; nothing when they did not come within timeoutMs.
    std::optional<QStringList> askForState(int timeoutMs);
    // Waits until it sleeps in read() (/proc/PID/syscall), having read all there was.
    bool waitUntilAsleepInRead(int timeoutMs);

private:
    void start(const QString& program, const QStringList& arguments, Report& report, const QString& logName);
    void read();

    QProcess process_;
    QByteArray pending_;
    QFile* log_ = nullptr;
    bool ready_ = false;
    QList<int> values_;
    QList<QByteArray> messages_;
    QList<int> ports_;
    int portsCount_ = 1;
    double lastArrival_ = 0;
    QStringList other_;
    QStringList overflows_;
    QList<Read> reads_;
    // Where the group of the next read begins in messages_; the reads done when the first overflow
    // line came.
    qsizetype readBegins_ = 0;
    std::optional<qsizetype> readsBeforeOverflow_;
    QStringList stateLines_;
    QList<QStringList> states_;
};

// realstack-checks --read CLIENT:PORT [OPTIONS]: the own reader, run as a program of its own so that
// it can be stopped and go on as aseqdump can. Prints what it reads as aseqdump does; returns the
// exit status.
int runOwnReader(const QString& address, const OwnReaderOptions& options);
// realstack-checks --fill CLIENT:PORT COUNT [CPU]: the second sender. Sends COUNT events straight to
// the port without waiting (refused ones are counted, not sent again), prints "Filled: T taken, R
// refused"; given a CPU, it holds it first (SCHED_FIFO, the real-time limit off: nothing else runs
// there), prints "Ready to fill on SIGUSR2", fills on SIGUSR2 and lets the CPU go on SIGUSR1 (at most
// 15 s after it took it).
int runQueueFiller(const QString& address, int count, int cpu);
// realstack-checks --name-holds CLIENT [--later]: a program that only sends, whose names hold lines
// as /proc/asound/seq/clients has them: its client's name a Client line for CLIENT, written as the
// kernel writes a client's (Client 129 : "x" [User Legacy]), and the names of two ports of its own
// an input pool's header, size (200) and count of refused events (0). Prints "Named: client N" (its
// own number) and stays until SIGTERM. With --later it is named plainly at first, and takes those
// names on SIGUSR1 ("Forged: ...").
int runNameThatHoldsAClientLine(int client, bool later);

// Another client's input queue as /proc/asound/seq/clients shows it (the first client of that name).
struct InputQueue {
    int size = -1;
    int inUse = -1;
    // The most it held at once since the client began.
    int peak = -1;
    // Events the kernel could not put into it: each one set its overflow mark.
    int failures = -1;
};
std::optional<InputQueue> inputQueueOf(const QString& clientName);

}  // namespace realstack
