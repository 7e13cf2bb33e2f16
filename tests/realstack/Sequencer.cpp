#include "Sequencer.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <csignal>

namespace realstack {

namespace {

const QRegularExpression kClientLine(QStringLiteral("^client (\\d+): '(.*)' \\["));
const QRegularExpression kPortLine(QStringLiteral("^\\s+(\\d+) '(.*)'"));
// aseqdump's line for a control change: "128:0   Control change   0, controller 7, value 127".
const QRegularExpression kControlChange(QStringLiteral("Control change\\s+(\\d+), controller (\\d+), value (\\d+)"));
// Its lines for the other channel messages the checks send.
const QRegularExpression kNote(QStringLiteral("Note (on|off)\\s+(\\d+), note (\\d+)(?:, velocity (\\d+))?"));
const QRegularExpression kProgramChange(QStringLiteral("Program change\\s+(\\d+), program (\\d+)"));
const QRegularExpression kPitchBend(QStringLiteral("Pitch bend\\s+(\\d+), value (-?\\d+)"));

// The bytes of the channel message a reader's line shows; empty for any other line.
QByteArray messageOf(const QString& line)
{
    if (const auto match = kControlChange.match(line); match.hasMatch())
        return channelMessage(0xB0 | match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (const auto match = kNote.match(line); match.hasMatch()) {
        const int velocity = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
        const bool on = match.captured(1) == QStringLiteral("on") && velocity > 0;
        return channelMessage((on ? 0x90 : 0x80) | match.captured(2).toInt(), match.captured(3).toInt(), on ? velocity : 0);
    }
    if (const auto match = kProgramChange.match(line); match.hasMatch())
        return channelMessage(0xC0 | match.captured(1).toInt(), match.captured(2).toInt());
    if (const auto match = kPitchBend.match(line); match.hasMatch()) {
        const int value = match.captured(2).toInt() + 8192;
        return channelMessage(0xE0 | match.captured(1).toInt(), value & 0x7F, value >> 7);
    }
    return {};
}

}  // namespace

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
    SequencerPort found;
    int client = -1;
    for (const QString& line : runTool(QStringLiteral("aconnect"), {QStringLiteral("-i")}).split('\n')) {
        if (const auto match = kClientLine.match(line); match.hasMatch()) {
            client = match.captured(2) == kSequencerClient ? match.captured(1).toInt() : -1;
        } else if (const auto port = kPortLine.match(line);
                   port.hasMatch() && client >= 0 && port.captured(2).trimmed() == kSequencerPort) {
            found = {client, port.captured(1).toInt()};
        }
    }
    return found;
}

bool sequencerListsClient(const QString& name)
{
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

SequencerReader::SequencerReader(Report& report, const SequencerPort& port, const QString& logName, Kind kind)
{
    log_ = new QFile(report.path(logName), this);
    log_->open(QIODevice::WriteOnly);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { read(); });
    if (kind == Kind::notesOnly) {
        process_.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--read"), port.address(), QStringLiteral("--notes-only")});
        return;
    }
    // aseqdump writes through stdio: line by line only when told to.
    process_.start(QStringLiteral("stdbuf"),
                   {QStringLiteral("-oL"), QStringLiteral("aseqdump"), QStringLiteral("-p"), port.address()});
}

SequencerReader::~SequencerReader()
{
    if (process_.state() == QProcess::Running) {
        resume();
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill(), process_.waitForFinished(5000);
    }
}

void SequencerReader::read()
{
    pending_ += process_.readAllStandardOutput();
    const qsizetype end = pending_.lastIndexOf('\n');
    if (end < 0)
        return;
    const double arrived = now();
    for (const QByteArray& raw : pending_.left(end).split('\n')) {
        const QString line = QString::fromUtf8(raw);
        log_->write(QStringLiteral("%1 %2\n").arg(arrived, 0, 'f', 3).arg(line).toUtf8());
        if (line.startsWith(QStringLiteral("Waiting for data")))
            ready_ = true;
        if (const QByteArray message = messageOf(line); !message.isEmpty()) {
            messages_.append(message);
            lastArrival_ = arrived;
        }
        const auto match = kControlChange.match(line);
        if (match.hasMatch() && match.captured(1).toInt() == 0 && match.captured(2).toInt() == 7) {
            values_.append(match.captured(3).toInt());
            lastArrival_ = arrived;
        } else if (!line.isEmpty() && !line.startsWith(QStringLiteral("Waiting")) && !line.startsWith(QStringLiteral("Source"))) {
            other_.append(line);
        }
    }
    log_->flush();
    pending_.remove(0, end + 1);
}

bool SequencerReader::waitUntilReady(int timeoutMs)
{
    return waitFor([this] { return ready_ || process_.state() == QProcess::NotRunning; }, timeoutMs) && ready_;
}

void SequencerReader::stall()
{
    ::kill(pid_t(process_.processId()), SIGSTOP);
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
    return waitFor([&] { return values_.size() > mark && values_.last() == value; }, timeoutMs);
}

bool SequencerReader::waitForMessage(qsizetype mark, const std::function<bool(const QByteArray&)>& found, int timeoutMs)
{
    return waitFor(
        [&] {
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
    return waitFor([&] { return now() - std::max(start, lastArrival_) >= quietMs / 1000.0; }, timeoutMs, 50);
}

}  // namespace realstack
