/*
 * Reads the ALSA sequencer through its tools and /proc, and runs readers on its ports. findPort
 * and subscribersOf parse aconnect's listings, inputQueueOf parses the input pool figures in
 * /proc/asound/seq/clients, and OwnReaderOptions turns the own reader's options into arguments and
 * back. A SequencerReader starts aseqdump, this program with --read, or a separate synthesizer
 * reader, and its read() turns each complete output line into a stamped log line, channel messages
 * with their port, control 7 values, per-read records, overflows and state snapshots. read() runs
 * only while the event loop runs, so a caller marks messages_, sends, then waits from the mark.
 */
#include "Sequencer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <csignal>

namespace realstack {

namespace {

// A client line of aconnect, "client 128: 'name' [...]", gives 128 and name; the port lines after
// it belong to that client.
const QRegularExpression kClientLine(QStringLiteral("^client (\\d+): '(.*)' \\["));
// A port line: leading blanks, the number and the quoted name, which may carry trailing blanks
// that callers trim.
const QRegularExpression kPortLine(QStringLiteral("^\\s+(\\d+) '(.*)'"));
// aseqdump's line for a control change: "128:0   Control change   0, controller 7, value 127".
const QRegularExpression kControlChange(QStringLiteral("Control change\\s+(\\d+), controller (\\d+), value (\\d+)"));
// Its lines for the other channel messages the checks send.
const QRegularExpression kNote(QStringLiteral("Note (on|off)\\s+(\\d+), note (\\d+)(?:, velocity (\\d+))?"));
const QRegularExpression kProgramChange(QStringLiteral("Program change\\s+(\\d+), program (\\d+)"));
const QRegularExpression kPitchBend(QStringLiteral("Pitch bend\\s+(\\d+), value (-?\\d+)"));
const QRegularExpression kChannelPressure(QStringLiteral("Channel aftertouch\\s+(\\d+), value (\\d+)"));
// The own reader's mark of the port that got a message, when it has more than one.
const QRegularExpression kToPort(QStringLiteral("\\[to (\\d+)\\]$"));
// The own reader's line after the events of each read(): "Read: N events (F from the second
// sender) at T".
const QRegularExpression kRead(QStringLiteral("^Read: (\\d+) events \\((\\d+) from the second sender\\) at ([0-9.]+)$"));
// FluidSynth's account: "State: begin", "State: WHAT = VALUE" lines, "State: end".
const QString kState = QStringLiteral("State: ");

// The bytes of the channel message a reader's line shows; empty for any other line.
QByteArray messageOf(const QString& line)
{
    // For example, "Control change 0, controller 7, value 127" gives B0 07 7F.
    if (const auto match = kControlChange.match(line); match.hasMatch())
        return channelMessage(0xB0 | match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (const auto match = kNote.match(line); match.hasMatch()) {
        // A note line without a velocity and a note on with velocity 0 both become a note off with
        // velocity 0, so the two ways of ending a note compare equal.
        const int velocity = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
        const bool on = match.captured(1) == QStringLiteral("on") && velocity > 0;
        return channelMessage((on ? 0x90 : 0x80) | match.captured(2).toInt(), match.captured(3).toInt(), on ? velocity : 0);
    }
    if (const auto match = kProgramChange.match(line); match.hasMatch())
        return channelMessage(0xC0 | match.captured(1).toInt(), match.captured(2).toInt());
    if (const auto match = kChannelPressure.match(line); match.hasMatch())
        return channelMessage(0xD0 | match.captured(1).toInt(), match.captured(2).toInt());
    if (const auto match = kPitchBend.match(line); match.hasMatch()) {
        // Shifts the signed value into 0..16383 and splits it into 7-bit halves, low first: 0
        // becomes 8192, giving E0 00 40 on channel 0.
        const int value = match.captured(2).toInt() + 8192;
        return channelMessage(0xE0 | match.captured(1).toInt(), value & 0x7F, value >> 7);
    }
    return {};
}

}  // namespace

// Program change (Cx) and channel pressure (Dx) take two bytes; second is dropped for them.
QByteArray channelMessage(int status, int first, int second)
{
    QByteArray message;
    message.append(char(status)).append(char(first));
    if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0)
        message.append(char(second));
    return message;
}

SequencerPort findProgramPort()
{
    return findPort(kSequencerClient, kSequencerPort, true);
}

SequencerPort findPort(const QString& clientName, const QString& portName, bool readable)
{
    SequencerPort found;
    int client = -1;
    // aconnect -i lists the ports that can be read from, -o those that can be written to.
    for (const QString& line : runTool(QStringLiteral("aconnect"), {readable ? QStringLiteral("-i") : QStringLiteral("-o")}).split('\n')) {
        if (const auto match = kClientLine.match(line); match.hasMatch()) {
            // A client with another name sets client to -1, so its port lines are skipped until
            // the next client line.
            client = match.captured(2) == clientName ? match.captured(1).toInt() : -1;
        } else if (const auto port = kPortLine.match(line);
                   port.hasMatch() && client >= 0 && !found.found() && port.captured(2).trimmed() == portName) {
            // Only the first port matching both names is kept, in aconnect's order.
            found = {client, port.captured(1).toInt()};
        }
    }
    return found;
}

QStringList subscribersOf(const SequencerPort& port)
{
    // "client 128: 'name' [...]", then each port ("    0 'name'") with its "\tConnecting To: 129:0, 130:0[real:0]".
    int client = -1;
    int inPort = -1;
    for (const QString& line : runTool(QStringLiteral("aconnect"), {QStringLiteral("-l")}).split('\n')) {
        if (const auto match = kClientLine.match(line); match.hasMatch()) {
            client = match.captured(1).toInt();
            inPort = -1;
        } else if (const auto match = kPortLine.match(line); match.hasMatch()) {
            inPort = match.captured(1).toInt();
        } else if (client == port.client && inPort == port.port && line.trimmed().startsWith(QStringLiteral("Connecting To:"))) {
            QStringList subscribers;
            // Cuts after the first colon and drops each entry's bracket part: "Connecting To:
            // 129:0, 130:0[real:0]" gives 129:0 and 130:0.
            for (const QString& each : line.mid(line.indexOf(':') + 1).split(',', Qt::SkipEmptyParts))
                subscribers.append(each.trimmed().section('[', 0, 0));
            return subscribers;
        }
    }
    // An empty list when the port has no Connecting To line or is not listed.
    return {};
}

bool sequencerListsClient(const QString& name)
{
    // The name must equal the quoted client name exactly.
    for (const QString& line : runTool(QStringLiteral("aconnect"), {QStringLiteral("-l")}).split('\n'))
        if (const auto match = kClientLine.match(line); match.hasMatch() && match.captured(2) == name)
            return true;
    return false;
}

QString sequencerClients()
{
    QFile clients(QStringLiteral("/proc/asound/seq/clients"));
    return clients.open(QIODevice::ReadOnly) ? QString::fromUtf8(clients.readAll()) : QString();
}

std::optional<InputQueue> inputQueueOf(const QString& clientName)
{
    // "Client 129 : "name" [User Legacy]", its ports, "Output pool :" and "Input pool :", each with
    // lines such as "    Pool size          : 200".
    const QString clients = sequencerClients();
    // The client is found by the first occurrence of its quoted name, then the first Input pool
    // heading after it.
    const qsizetype client = clients.indexOf(QStringLiteral("\"%1\"").arg(clientName));
    const qsizetype pool = client < 0 ? -1 : clients.indexOf(QStringLiteral("Input pool"), client);
    if (pool < 0)
        return std::nullopt;
    InputQueue queue;
    // Only the five lines after the heading are read; each value is the number after the first
    // colon, so "    Pool size          : 200" gives 200, and a field whose line is missing keeps
    // InputQueue's own value.
    for (const QString& line : clients.mid(pool).split('\n').mid(1, 5)) {
        const int value = line.section(':', 1).trimmed().toInt();
        if (line.contains(QStringLiteral("Pool size")))
            queue.size = value;
        else if (line.contains(QStringLiteral("Peak cells in use")))
            queue.peak = value;
        else if (line.contains(QStringLiteral("Cells in use")))
            queue.inUse = value;
        else if (line.contains(QStringLiteral("Alloc failures")))
            queue.failures = value;
    }
    return queue;
}

QString OwnReaderOptions::clientName() const
{
    // In the fluidsynth mode both names are built around name in the patterns shown; otherwise the
    // client is name and its port "in".
    return fluidsynth ? QStringLiteral("FLUID Synth (%1)").arg(name) : name;
}

QString OwnReaderOptions::portName() const
{
    return fluidsynth ? QStringLiteral("Synth input port (%1:0)").arg(name) : QStringLiteral("in");
}

QStringList OwnReaderOptions::arguments() const
{
    // --name always comes first; the others only when set: slowMs, processMs and queue above 0,
    // cpu from 0 up, ports above 1.
    QStringList arguments{QStringLiteral("--name"), name};
    if (notesOnly)
        arguments.append(QStringLiteral("--notes-only"));
    if (slowMs > 0)
        arguments += {QStringLiteral("--slow"), QString::number(slowMs)};
    if (processMs > 0)
        arguments += {QStringLiteral("--process"), QString::number(processMs)};
    if (cpu >= 0)
        arguments += {QStringLiteral("--cpu"), QString::number(cpu)};
    if (ports > 1)
        arguments += {QStringLiteral("--ports"), QString::number(ports)};
    if (queue > 0)
        arguments += {QStringLiteral("--queue"), QString::number(queue)};
    return arguments;
}

std::optional<OwnReaderOptions> OwnReaderOptions::parse(const QStringList& arguments)
{
    OwnReaderOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        // --notes-only is the one flag without a value; every other option takes the next
        // argument.
        if (option == QStringLiteral("--notes-only")) {
            options.notesOnly = true;
            continue;
        }
        // An option with no value after it, an unknown option or a value that is not a whole
        // number fails the whole parse: ["--slow", "x"] gives nullopt.
        if (i + 1 >= arguments.size())
            return std::nullopt;
        const QString value = arguments[++i];
        bool number = true;
        if (option == QStringLiteral("--name"))
            options.name = value;
        else if (option == QStringLiteral("--slow"))
            options.slowMs = value.toInt(&number);
        else if (option == QStringLiteral("--process"))
            options.processMs = value.toInt(&number);
        else if (option == QStringLiteral("--cpu"))
            options.cpu = value.toInt(&number);
        else if (option == QStringLiteral("--ports"))
            options.ports = value.toInt(&number);
        else if (option == QStringLiteral("--queue"))
            options.queue = value.toInt(&number);
        else
            return std::nullopt;
        if (!number)
            return std::nullopt;
    }
    return options;
}

SequencerReader::SequencerReader(Report& report, const SequencerPort& port, const QString& logName, Kind kind)
{
    // The notes-only kind runs this same executable as the reader, with --read, the port and the
    // arguments of options that set only notesOnly.
    if (kind == Kind::notesOnly) {
        OwnReaderOptions options;
        options.notesOnly = true;
        start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--read"), port.address()} + options.arguments(),
              report, logName);
        return;
    }
    // aseqdump writes through stdio: line by line only when told to.
    start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("aseqdump"), QStringLiteral("-p"), port.address()},
          report, logName);
}

SequencerReader::SequencerReader(Report& report, const SequencerPort& port, const QString& logName, const OwnReaderOptions& options)
    : portsCount_(options.ports)
{
    // The fluidsynth kind runs a separate reader beside this executable; it gets only the port and
    // the name, none of the other options.
    if (options.fluidsynth) {
        start(QCoreApplication::applicationDirPath() + QStringLiteral("/realstack-fluidsynth-reader"),
              {port.address(), QStringLiteral("--name"), options.name}, report, logName);
        return;
    }
    start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--read"), port.address()} + options.arguments(),
          report, logName);
}

void SequencerReader::start(const QString& program, const QStringList& arguments, Report& report, const QString& logName)
{
    // The log is a child of the reader, so it is deleted with it; each output line lands there
    // with its arrival time.
    log_ = new QFile(report.path(logName), this);
    log_->open(QIODevice::WriteOnly);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // read() runs on readyRead, which is delivered only while an event loop runs, as in waitFor()
    // and runEventsFor().
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { read(); });
    // start() does not wait for the process to start; waitUntilReady() waits for its Waiting for
    // data line.
    process_.start(program, arguments);
}

SequencerReader::~SequencerReader()
{
    end();
}

void SequencerReader::end()
{
    if (process_.state() == QProcess::Running) {
        // A stopped process acts on SIGTERM only once continued, so a reader left stalled is
        // resumed first; after 5 s more it is killed.
        resume();
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill(), process_.waitForFinished(5000);
    }
}

QList<QByteArray> SequencerReader::messagesSince(qsizetype mark, int port) const
{
    QList<QByteArray> found;
    // mark is an index into messages_; ports_ runs parallel to it, 0 for a line with no [to N]
    // mark.
    for (qsizetype i = mark; i < messages_.size(); ++i)
        if (ports_[i] == port)
            found.append(messages_[i]);
    return found;
}

std::optional<SequencerReader::Read> SequencerReader::readBeforeOverflow() const
{
    // readsBeforeOverflow_ counts the Read lines seen before the first Overflow line; with no
    // overflow, or one before any read, there is none; otherwise with 3 reads before it this gives
    // reads_[2].
    if (!readsBeforeOverflow_ || *readsBeforeOverflow_ == 0)
        return std::nullopt;
    return reads_[*readsBeforeOverflow_ - 1];
}

bool SequencerReader::waitUntilAsleepInRead(int timeoutMs)
{
    // The first field is the number of the system call it sleeps in: 0, read, on x86-64.
    QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid()));
    return waitFor(
        [&] {
            // The file is opened again at each look, so each read shows the current system call.
            if (!syscall.open(QIODevice::ReadOnly))
                return false;
            const QByteArray call = syscall.readAll().split(' ').first();
            syscall.close();
            return call == "0";
        },
        timeoutMs, 50);
}

void SequencerReader::read()
{
    pending_ += process_.readAllStandardOutput();
    // Only complete lines are handled; a partial last line stays in pending_ for the next call.
    const qsizetype end = pending_.lastIndexOf('\n');
    if (end < 0)
        return;
    // Every line of one batch gets the same arrival time.
    const double arrived = now();
    for (const QByteArray& raw : pending_.left(end).split('\n')) {
        const QString line = QString::fromUtf8(raw);
        log_->write(QStringLiteral("%1 %2\n").arg(arrived, 0, 'f', 3).arg(line).toUtf8());
        if (line.startsWith(QStringLiteral("Waiting for data")))
            ready_ = true;
        if (line.startsWith(kState)) {
            const QString what = line.mid(kState.size());
            // State lines go only into states_, never into messages_, values_ or other_.
            if (what == QStringLiteral("begin"))
                stateLines_.clear();
            else if (what == QStringLiteral("end"))
                states_.append(stateLines_);
            else
                stateLines_.append(what);
            continue;
        }
        if (line.startsWith(QStringLiteral("Overflow:"))) {
            overflows_.append(line);
            // Only the first overflow sets readsBeforeOverflow_; later ones are just collected.
            if (!readsBeforeOverflow_)
                readsBeforeOverflow_ = reads_.size();
        }
        if (const auto match = kRead.match(line); match.hasMatch()) {
            // Each Read line records its counts and time with the range of messages_ since the
            // previous Read line: from readBegins_ to the current size.
            reads_.append({match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toDouble(), readBegins_,
                           messages_.size()});
            readBegins_ = messages_.size();
            continue;
        }
        if (const QByteArray message = messageOf(line); !message.isEmpty()) {
            messages_.append(message);
            const auto to = kToPort.match(line);
            // The port comes from a trailing [to N] mark, 0 when the reader printed none.
            ports_.append(to.hasMatch() ? to.captured(1).toInt() : 0);
            lastArrival_ = arrived;
        }
        const auto match = kControlChange.match(line);
        // Control 7 on channel 0 also goes to values_; any other non-empty line apart from Waiting
        // and Source lines goes to other_, note and overflow lines included.
        if (match.hasMatch() && match.captured(1).toInt() == 0 && match.captured(2).toInt() == 7) {
            values_.append(match.captured(3).toInt());
            lastArrival_ = arrived;
        } else if (!line.isEmpty() && !line.startsWith(QStringLiteral("Waiting")) && !line.startsWith(QStringLiteral("Source"))) {
            other_.append(line);
        }
    }
    log_->flush();
    // Drops the handled lines and their newline, keeping the partial tail.
    pending_.remove(0, end + 1);
}

std::optional<QStringList> SequencerReader::askForState(int timeoutMs)
{
    // mark is the number of snapshots before the signal, so only a block that ends after it
    // answers; on timeout it gives nullopt.
    const qsizetype mark = states_.size();
    ::kill(pid_t(process_.processId()), SIGUSR1);
    if (!waitFor([&] { return states_.size() > mark; }, timeoutMs))
        return std::nullopt;
    return states_[mark];
}

bool SequencerReader::waitUntilReady(int timeoutMs)
{
    // Stops waiting early when the reader has ended, but then returns false, since only its
    // Waiting for data line sets ready_.
    return waitFor([this] { return ready_ || process_.state() == QProcess::NotRunning; }, timeoutMs) && ready_;
}

namespace {

// Whether every thread of a process is stopped by a signal, as /proc tells ("T" after the command's
// name, which may hold spaces and parentheses itself).
bool allThreadsStopped(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    // An empty list, as when the process is gone, counts as not stopped.
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return false;
    for (const QString& thread : threads) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        // The state letter follows ')' and a space; T means stopped by a signal.
        if (close < 0 || close + 2 >= line.size() || line[close + 2] != 'T')
            return false;
    }
    return true;
}

}  // namespace

void SequencerReader::stall()
{
    const qint64 pid = process_.processId();
    ::kill(pid_t(pid), SIGSTOP);
    // Looks every 5 ms, up to 30 s; if neither is seen, only a line in the log records it and the
    // call returns anyway.
    if (!waitFor([&] { return allThreadsStopped(pid) || process_.state() == QProcess::NotRunning; }, 30000, 5))
        log_->write("(the checks: not seen stopped within 30 s of SIGSTOP)\n");
}

void SequencerReader::resume()
{
    ::kill(pid_t(process_.processId()), SIGCONT);
}

std::optional<int> SequencerReader::lastValue() const
{
    if (values_.isEmpty())
        return std::nullopt;
    return values_.last();
}

bool SequencerReader::waitForLast(int value, qsizetype mark, int timeoutMs)
{
    // Needs at least one value after mark and looks only at the latest: waiting for 127 holds once
    // the last value is 127, whatever came between.
    return waitFor([&] { return values_.size() > mark && values_.last() == value; }, timeoutMs);
}

bool SequencerReader::waitForMessage(qsizetype mark, const std::function<bool(const QByteArray&)>& found, int timeoutMs)
{
    return waitFor(
        [&] {
            // Every look rescans all messages from mark, so a match anywhere after mark counts.
            for (qsizetype i = mark; i < messages_.size(); ++i)
                if (found(messages_[i]))
                    return true;
            return false;
        },
        timeoutMs);
}

bool SequencerReader::waitUntilQuiet(int quietMs, int timeoutMs)
{
    const double start = now();
    // Quiet counts from the later of the call and the last arrival: with quietMs 500, a call at
    // 9.8 and a last message at 10.0, it holds from 10.5; with no messages, 500 ms after the call.
    return waitFor([&] { return now() - std::max(start, lastArrival_) >= quietMs / 1000.0; }, timeoutMs, 50);
}

}  // namespace realstack
