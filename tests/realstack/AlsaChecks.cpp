// The program on the ALSA sequencer, its default MIDI backend: it publishes its port, answers a
// client on the loop-back channel, plays every value in order, gets the newest value to a reader
// that stalled during a flood once the reader goes on, stays responsive, and ends cleanly.

#include "Checks.h"
#include "ClientMessageFixtures.h"
#include "FrameEncoding.h"
#include "RealStack.h"
#include "Sequencer.h"
#include "UsbClientFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using namespace velmora::test;

namespace realstack {

namespace {

// The program connects out to this port every 2 s while no client is there.
constexpr quint16 kLoopbackPort = 4699;
// A reader that resumes gets the newest value within this time; the program has it already then,
// so this only allows for a slow, loaded machine. (Lost, it never comes without a further move.)
constexpr int kResumedReaderMs = 20000;
// How long the reader stalls at least, with the program done taking the flood.
constexpr double kStallSeconds = 2.0;
// Flood sizes: the reader's input pool (200 events) fills with each, one in a single burst of
// TCP data, one spread over many reads.
constexpr int kFloods[] = {20000, 300};
// The MIDI tests' run at most (their own waits are a few seconds on a real machine).
constexpr int kMidiTestsMs = 300000;

// The client app's side of the loop-back channel: the program connects, this side sends frames and
// reads what the program answers.
class LoopbackClient {
public:
    bool listen() { return server_.listen(QHostAddress::LocalHost, kLoopbackPort); }

    bool connected()
    {
        if (!socket_ && server_.hasPendingConnections()) {
            socket_.reset(server_.nextPendingConnection());
            socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] {
                buffer_ += socket_->readAll();
                for (const DecodedFrame& frame : takeFrames(buffer_))
                    received_.append(frame.type);
            });
        }
        return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
    }

    void send(const QByteArray& bytes)
    {
        socket_->write(bytes);
        socket_->flush();
    }
    bool allWritten() const { return socket_->bytesToWrite() == 0; }
    qsizetype framesOfType(std::uint32_t type) const { return received_.count(type); }

private:
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray buffer_;
    QList<std::uint32_t> received_;
};

QByteArray loopbackMove(int value)
{
    return encodeFrame(kRangeFrame, 0, rangePacket({{1, positionOf(value)}}));
}

QByteArray loopbackDescription()
{
    return encodeFrame(kClientDescriptionFrame, 0,
                       clientDescription(usbClientRecord(QStringLiteral("2.1"), QStringLiteral("REALSTACK-LOOPBACK"))));
}

// A check starts from a known value, 0, with everything before it delivered; false (the check
// failed) when that value does not arrive.
bool startFromZero(Report& report, LoopbackClient& client, SequencerReader& reader, const QString& name)
{
    const qsizetype mark = reader.mark();
    client.send(loopbackMove(64) + loopbackMove(0));
    if (!reader.waitForLast(0, mark, 30000))
        return report.check(name, false, QStringLiteral("the value 0 sent before it did not arrive within 30 s"));
    reader.waitUntilQuiet(500, 10000);
    return true;
}

// The sweep of every wire position, 0..511: paced (a frame every 2 ms) or in one write. What
// arrives must rise (values may be thinned out, never reordered) and end on 127.
void sweep(Report& report, LoopbackClient& client, SequencerReader& reader, bool paced)
{
    const QString name = paced ? QStringLiteral("alsa: paced sweep arrives in order and ends on 127")
                               : QStringLiteral("alsa: sweep in one write arrives in order and ends on 127");
    if (!startFromZero(report, client, reader, name))
        return;
    const qsizetype mark = reader.mark();
    const double start = now();
    if (paced) {
        for (int position = 0; position < 512; ++position) {
            client.send(encodeFrame(kRangeFrame, 0, rangePacket({{1, position}})));
            runEventsFor(2);
        }
    } else {
        QByteArray all;
        for (int position = 0; position < 512; ++position)
            all += encodeFrame(kRangeFrame, 0, rangePacket({{1, position}}));
        client.send(all);
    }
    const bool arrived = reader.waitForLast(127, mark, 60000);
    reader.waitUntilQuiet(1000, 10000);
    const QList<int> values = reader.valuesSince(mark);
    int falls = 0;
    for (qsizetype i = 1; i < values.size(); ++i)
        falls += values[i] < values[i - 1];
    report.check(name, arrived && falls == 0 && values.last() == 127,
                 QStringLiteral("%1 values in %2 s, first %3, last %4, %5 falls")
                     .arg(values.size())
                     .arg(now() - start, 0, 'f', 2)
                     .arg(values.isEmpty() ? -1 : values.first())
                     .arg(values.isEmpty() ? -1 : values.last())
                     .arg(falls));
}

bool isSubsequence(const QList<int>& values, const QList<int>& of)
{
    qsizetype at = 0;
    for (int value : values) {
        while (at < of.size() && of[at] != value)
            ++at;
        if (at++ >= of.size())
            return false;
    }
    return true;
}

// The reader's input pool in /proc/asound/seq/clients, for the log: the events waiting for it, and
// those the sequencer could not give it.
QString readerPool()
{
    const QString clients = sequencerClients();
    const qsizetype client = clients.indexOf(QStringLiteral("\"aseqdump\""));
    const qsizetype pool = client < 0 ? -1 : clients.indexOf(QStringLiteral("Input pool"), client);
    if (pool < 0)
        return QStringLiteral("(not listed)");
    QStringList figures;
    for (const QString& line : clients.mid(pool).split('\n').mid(1, 5))
        if (line.contains(QStringLiteral("in use")) || line.contains(QStringLiteral("failures")))
            figures.append(line.simplified());
    return figures.join(QStringLiteral(", "));
}

// The reader stalls; a flood of moves that ends on 127 goes out; the program takes all of it while
// the reader's input pool is full; the reader goes on. The newest value must reach it by itself.
void slowReader(Report& report, LoopbackClient& client, SequencerReader& reader, ProgramRun& program, int size)
{
    const QString name = QStringLiteral("alsa: slow reader, %1 moves: the last value 127 reaches it within %2 s of resuming")
                             .arg(size)
                             .arg(kResumedReaderMs / 1000);
    if (!startFromZero(report, client, reader, name))
        return;
    reader.stall();
    const double stalled = now();
    qsizetype mark = reader.mark();
    QList<int> flood;
    QByteArray frames;
    for (int i = 0; i < size; ++i) {
        flood.append(i + 1 < size ? i * 37 % 128 : 127);
        frames += loopbackMove(flood.last());
    }
    const double cpuBefore = program.cpuSeconds();
    client.send(frames);
    const bool taken = waitFor([&] { return client.allWritten(); }, 60000) && program.waitUntilResting(500, 60000);
    runEventsFor(int(std::max(0.0, kStallSeconds - (now() - stalled)) * 1000));
    report.note(QStringLiteral("%1 moves sent; the program %2 after %3 s (%4 s CPU); the stalled reader's input pool: %5")
                    .arg(size)
                    .arg(taken ? QStringLiteral("rested") : QStringLiteral("did NOT rest"))
                    .arg(now() - stalled, 0, 'f', 2)
                    .arg(program.cpuSeconds() - cpuBefore, 0, 'f', 2)
                    .arg(readerPool()));

    reader.resume();
    const double resumed = now();
    const bool arrived = reader.waitForLast(127, mark, kResumedReaderMs);
    const double arrivedAfter = now() - resumed;
    reader.waitUntilQuiet(1000, 10000);
    const QList<int> values = reader.valuesSince(mark);
    const bool inOrder = isSubsequence(values, flood);
    QString detail = QStringLiteral("%1 values reached it, %2; ")
                         .arg(values.size())
                         .arg(inOrder ? QStringLiteral("in the flood's order") : QStringLiteral("NOT in the flood's order"));
    detail += arrived ? QStringLiteral("127 came %1 s after it resumed").arg(arrivedAfter, 0, 'f', 2)
                      : QStringLiteral("the last was %1, with nothing more sent")
                            .arg(values.isEmpty() ? QStringLiteral("none") : QString::number(values.last()));
    const bool passed = report.check(name, arrived && inOrder && values.last() == 127, detail);
    if (!passed && !arrived) {
        // Was it held back, or lost? The next move shows what was waiting.
        mark = reader.mark();
        client.send(loopbackMove(64));
        reader.waitForLast(64, mark, 10000);
        reader.waitUntilQuiet(500, 5000);
        const QList<int> next = reader.valuesSince(mark);
        report.note(QStringLiteral("one more move (64) brought %1 values: first %2, last %3")
                        .arg(next.size())
                        .arg(next.isEmpty() ? -1 : next.first())
                        .arg(next.isEmpty() ? -1 : next.last()));
    }
}

// The program on the sequencer with a client on the loop-back channel, until a step fails.
void checkProgram(Report& report, const Setup& setup)
{
    report.progress(QStringLiteral("ALSA sequencer: the program with a client on the loop-back channel"));
    LoopbackClient client;
    if (!report.check(QStringLiteral("alsa: the loop-back port 4699 is ours"), client.listen()))
        return;
    ProgramRun program(report, setup.program, setup.work, QStringLiteral("alsa"));
    program.setSettings("com.velmoraapps.crashReporting.asked=true\n");
    const double start = now();
    if (!report.check(QStringLiteral("alsa: program starts"), program.start()))
        return;

    SequencerPort port;
    waitFor([&] { return (port = findProgramPort()).found() || !program.running(); }, 120000, 250);
    report.note(QStringLiteral("sequencer clients:\n") + sequencerClients() + QStringLiteral("aconnect -i:\n")
                + runTool(QStringLiteral("aconnect"), {QStringLiteral("-i")}));
    const QString portName =
        QStringLiteral("alsa: sequencer client \"%1\" publishes the readable port \"%2\"").arg(kSequencerClient, kSequencerPort);
    if (!report.check(portName, port.found(),
                      port.found() ? QStringLiteral("%1 after %2 s").arg(port.address()).arg(now() - start, 0, 'f', 1)
                                   : QStringLiteral("not within 120 s; program %1").arg(program.ending()))) {
        return;
    }
    for (const QString& line : program.logLines(QStringLiteral("MIDI backend")))
        report.note(line);

    const bool connected = waitFor([&] { return client.connected() || !program.running(); }, 60000, 50) && client.connected();
    if (!report.check(QStringLiteral("alsa: program connects to the loop-back client on 127.0.0.1:4699"), connected,
                      connected ? QStringLiteral("%1 s after the start").arg(now() - start, 0, 'f', 1)
                                : QStringLiteral("not within 60 s; program %1").arg(program.ending()))) {
        return;
    }
    SequencerReader reader(report, port, QStringLiteral("alsa-aseqdump.txt"));
    if (!report.check(QStringLiteral("alsa: aseqdump reads the program's port"), reader.waitUntilReady(30000)))
        return;

    client.send(loopbackDescription());
    report.check(QStringLiteral("alsa: description answered (frame 110)"),
                 waitFor([&] { return client.framesOfType(kCentralDescriptionFrame) == 1; }, 30000));
    client.send(encodeFrame(kConfigurationFrame, 0, oneControlConfiguration()));
    qsizetype mark = reader.mark();
    client.send(loopbackMove(127));
    if (!report.check(QStringLiteral("alsa: configuration taken (a move plays control change 7)"),
                      reader.waitForLast(127, mark, 30000)))
        return;

    sweep(report, client, reader, true);
    sweep(report, client, reader, false);
    for (int size : kFloods) {
        slowReader(report, client, reader, program, size);
        if (!program.running())
            break;
    }

    // Still the client's: it answers again and plays the next moves.
    client.send(loopbackDescription());
    const bool answers = waitFor([&] { return client.framesOfType(kCentralDescriptionFrame) == 2 || !program.running(); }, 30000)
        && client.framesOfType(kCentralDescriptionFrame) == 2;
    mark = reader.mark();
    client.send(loopbackMove(10) + loopbackMove(40) + loopbackMove(64));
    const bool plays = reader.waitForLast(64, mark, 30000);
    report.check(QStringLiteral("alsa: program still answers and plays after the floods"), answers && plays,
                 QStringLiteral("description %1, moves %2; program %3")
                     .arg(answers ? QStringLiteral("answered") : QStringLiteral("NOT answered"),
                          plays ? QStringLiteral("played") : QStringLiteral("NOT played"), program.ending()));
    for (const QString& line : program.logLines(QStringLiteral("(?i)warn|error|fail|critical|dropped|fell behind")))
        report.note(QStringLiteral("program: ") + line);

    double took = 0;
    const bool ended = program.terminate(60000, &took);
    report.check(QStringLiteral("alsa: SIGTERM ends the program with status 0"), ended,
                 QStringLiteral("%1 after %2 s").arg(program.ending()).arg(took, 0, 'f', 2));
    const bool gone = waitFor([] { return !sequencerListsClient(kSequencerClient); }, 10000, 250);
    report.check(QStringLiteral("alsa: its sequencer client is gone"), gone);
}

// The build's tests of the ALSA backend skip where there is no sequencer, as on test machines; here
// they run against the kernel's, with a home of their own. They must run, not skip, and pass.
void runMidiTests(Report& report, const Setup& setup)
{
    const QString filter = QStringLiteral("MidiOverAlsa.*:MidiBackendChoice.FactorySaysWhichBackendAndWhy");
    const QString name = QStringLiteral("alsa: tests_midi's ALSA tests run and pass (%1)").arg(filter);
    const QString logName = QStringLiteral("alsa-tests_midi.log");
    if (!QFileInfo(setup.midiTests).isExecutable()) {
        report.check(name, false, setup.midiTests + QStringLiteral(" is not built"));
        return;
    }
    report.progress(QStringLiteral("tests_midi's ALSA tests on the kernel's sequencer"));
    QProcess tests;
    tests.setProcessEnvironment(privateHome(QDir(setup.work).filePath(QStringLiteral("alsa-tests_midi"))));
    tests.setWorkingDirectory(setup.work);
    tests.setProcessChannelMode(QProcess::MergedChannels);
    tests.setStandardOutputFile(report.path(logName));
    const double start = now();
    tests.start(setup.midiTests, {QStringLiteral("--gtest_filter=") + filter});
    const bool ended =
        tests.waitForStarted(30000) && waitFor([&] { return tests.state() == QProcess::NotRunning; }, kMidiTestsMs, 100);
    if (!ended) {
        tests.kill();
        tests.waitForFinished(5000);
    }
    QFile log(report.path(logName));
    const QString output = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    // gtest's own lines: each test that ran, passed, failed or skipped.
    const auto lines = [&](const QString& prefix) {
        QStringList found;
        for (const QString& line : output.split('\n'))
            if (line.startsWith(prefix))
                found.append(line.mid(prefix.size()).trimmed());
        return found;
    };
    const QStringList ran = lines(QStringLiteral("[ RUN      ]"));
    const QStringList passed = lines(QStringLiteral("[       OK ]"));
    const QStringList failed = lines(QStringLiteral("[  FAILED  ]"));
    const QStringList skipped = lines(QStringLiteral("[  SKIPPED ]"));
    // The backend choice's test takes its ALSA branch only where the sequencer opens; the factory says so.
    const bool alsaBranch = output.contains(QStringLiteral("MIDI backend: ALSA sequencer"));
    const bool allPassed = ended && tests.exitStatus() == QProcess::NormalExit && tests.exitCode() == 0 && !ran.isEmpty()
        && passed.size() == ran.size() && failed.isEmpty() && skipped.isEmpty() && alsaBranch;
    QString detail = QStringLiteral("%1 ran, %2 passed in %3 s").arg(ran.size()).arg(passed.size()).arg(now() - start, 0, 'f', 1);
    if (!allPassed) {
        detail += QStringLiteral("; %1").arg(!ended ? QStringLiteral("stopped after %1 s").arg(kMidiTestsMs / 1000)
                                                    : QStringLiteral("exit status %1").arg(tests.exitCode()));
        if (!alsaBranch)
            detail += QStringLiteral("; no \"MIDI backend: ALSA sequencer\" line: the backend choice did not take ALSA");
        if (!failed.isEmpty())
            detail += QStringLiteral("; FAILED: ") + failed.join(QStringLiteral(" | "));
        if (!skipped.isEmpty())
            detail += QStringLiteral("; SKIPPED: ") + skipped.join(QStringLiteral(" | "));
        detail += QStringLiteral("; gtest's output in %1 and below").arg(logName);
    }
    report.check(name, allPassed, detail);
    if (!allPassed)
        report.note(QStringLiteral("%1:\n%2").arg(logName, output));
}

}  // namespace

void runAlsaChecks(Report& report, const Setup& setup)
{
    checkProgram(report, setup);
    runMidiTests(report, setup);
}

}  // namespace realstack
