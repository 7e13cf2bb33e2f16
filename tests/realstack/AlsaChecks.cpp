// The program on the ALSA sequencer, its default MIDI backend: it publishes its port, answers a
// client on the loop-back channel, plays every value in order, gets the newest value to a reader
// that stalled during a flood once the reader goes on, serves several readers each on its own (one
// that stops, filters or overflows holds up, repeats or drops nothing of another's, and gets back
// what it lost), stays responsive, and ends cleanly; then, in a run of its own, it feeds a hardware
// MIDI port no faster than the port's wire drains (AlsaWireChecks.cpp).

#include "AlsaSupport.h"
#include "Checks.h"
#include "ClientMessageFixtures.h"
#include "FrameEncoding.h"
#include "RealStack.h"
#include "Sequencer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>

#include <memory>

using namespace velmora::test;

namespace realstack {

namespace {

// Flood sizes: the reader's input pool (200 events) fills with each, one in a single burst of
// TCP data, one spread over many reads.
constexpr int kFloods[] = {20000, 300};
// The MIDI tests' run at most (their own waits are a few seconds on a real machine).
constexpr int kMidiTestsMs = 300000;
// The program's resident memory in KiB, or -1.
qint64 residentKiB(const ProgramRun& program)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(program.pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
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
                    .arg(queueFigures(QStringLiteral("aseqdump"))));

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

// Two readers; one stops after kQueueFillers controller values filled its queue and stays stopped
// (a program that hangs). The other gets the 40 notes that follow each once and in order, and the
// last value, at once; the values of the fader may reach it thinned out (a reader that reads slower
// than the flood comes is made to wait, and a fader's waiting value gives way to its newer one),
// never out of order. The stopped one is handed back: it stays stopped through the next checks.
std::unique_ptr<SequencerReader> stoppedReaderHoldsUpNoOther(Report& report, LoopbackClient& client, const SequencerPort& port,
                                                             ProgramRun& program)
{
    const QString name = QStringLiteral("alsa, several readers: one stopped for good holds up no other (40 notes, each once "
                                        "in order, and the last value reach it at once)");
    auto stopped = startReader(report, port, name, QStringLiteral("alsa-readers-stopped-aseqdump.txt"));
    auto other = stopped ? startReader(report, port, name, QStringLiteral("alsa-readers-other-aseqdump.txt")) : nullptr;
    if (!other)
        return nullptr;
    if (!programServes(client, {stopped.get(), other.get()})) {
        report.check(name, false, QStringLiteral("the readers got nothing the program sent within 60 s of subscribing"));
        return nullptr;
    }
    stopped->stall();
    // The fillers end on 127, a value they had not had, so that its arrival means they all went out.
    QList<int> fillers;
    QByteArray frames;
    for (int i = 0; i < kQueueFillers; ++i) {
        fillers.append(i + 1 < kQueueFillers ? i % 127 : 127);
        frames += rawMidi(0xB0, kFader, fillers.last());
    }
    qsizetype mark = other->messageMark();
    client.send(frames);
    const QByteArray lastFiller = channelMessage(0xB0, kFader, 127);
    const bool filled = other->waitForMessage(mark, [&](const QByteArray& message) { return message == lastFiller; }, 30000);
    QList<int> fillersGot;
    for (const QByteArray& message : other->messagesSince(mark))
        if (message.size() == 3 && message[1] == kFader)
            fillersGot.append(message[2]);
    const bool fillersInOrder = isSubsequence(fillersGot, fillers);

    QList<QByteArray> expected;
    frames.clear();
    for (int note = 36; note < 76; ++note) {
        frames += rawMidi(0x90, note, 100) + rawMidi(0x80, note, 0);
        expected += {channelMessage(0x90, note, 100), channelMessage(0x80, note, 0)};
    }
    frames += rawMidi(0xB0, kFader, 127);
    expected.append(channelMessage(0xB0, kFader, 127));
    mark = other->messageMark();
    const double sent = now();
    client.send(frames);
    const bool arrived = other->waitForMessage(
        mark, [&](const QByteArray& message) { return message == expected.last(); }, kResumedReaderMs);
    const double took = now() - sent;
    other->waitUntilQuiet(500, 10000);
    const QList<QByteArray> got = other->messagesSince(mark);
    const QList<QByteArray> notes = noteEvents(got);
    const bool notesRight = notes == noteEvents(expected);
    report.check(
        name, filled && fillersInOrder && arrived && notesRight && got.last() == expected.last(),
        QStringLiteral("the other reader got %1 of the %2 values that filled the stopped one's queue (%3), then %4 of 80 note "
                       "events, %5, and %6 %7 s after they were sent")
            .arg(fillersGot.size())
            .arg(kQueueFillers)
            .arg(filled && fillersInOrder ? QStringLiteral("in the flood's order, the last among them")
                 : filled                 ? QStringLiteral("NOT in the flood's order")
                                          : QStringLiteral("NOT the last of them within 30 s"))
            .arg(notes.size())
            .arg(notesRight ? QStringLiteral("each once in order") : QStringLiteral("NOT each once in order"))
            .arg(arrived && got.last() == expected.last() ? QStringLiteral("the last value last") : QStringLiteral("NOT the last value last"))
            .arg(took, 0, 'f', 2));
    return stopped;
}

// A reader that takes only notes (its event filter refuses the rest) beside one that stalls for
// kStallSeconds while its queue overflows; in either order of subscribing. The notes-only reader
// gets each note once; the staller, once it reads again, every note and the last value; no
// controller is a failure while one reader takes it.
void filterBesideStaller(Report& report, LoopbackClient& client, const SequencerPort& port, ProgramRun& program,
                         bool stallerFirst)
{
    const QString name = stallerFirst
        ? QStringLiteral("alsa, several readers: a staller subscribed before a notes-only reader: once it reads again, neither "
                         "loses a note or the last value")
        : QStringLiteral("alsa, several readers: a notes-only reader beside one that stalls %1 s gets each of 20 notes once")
              .arg(kStallSeconds);
    const QString order = stallerFirst ? QStringLiteral("staller-first") : QStringLiteral("notes-first");
    std::unique_ptr<SequencerReader> staller;
    std::unique_ptr<SequencerReader> notes;
    const auto startStaller = [&] {
        staller = startReader(report, port, name, QStringLiteral("alsa-readers-%1-staller-aseqdump.txt").arg(order));
        return staller != nullptr;
    };
    const auto startNotes = [&] {
        notes = startReader(report, port, name, QStringLiteral("alsa-readers-%1-notes-only.txt").arg(order),
                            SequencerReader::Kind::notesOnly);
        return notes != nullptr;
    };
    if (!(stallerFirst ? startStaller() && startNotes() : startNotes() && startStaller()))
        return;
    if (!programServes(client, {staller.get(), notes.get()})) {
        report.check(name, false, QStringLiteral("the readers got nothing the program sent within 60 s of subscribing"));
        return;
    }

    // Both read: a controller only one of them takes is no failure.
    const qsizetype errorsBefore = program.logLines(QStringLiteral("^error ")).size();
    QByteArray frames;
    for (int i = 0; i < 50; ++i)
        frames += rawMidi(0xB0, kFader, i);
    qsizetype mark = staller->messageMark();
    client.send(frames);
    staller->waitForMessage(
        mark, [](const QByteArray& message) { return message == channelMessage(0xB0, kFader, 49); }, 30000);
    const qsizetype errors = program.logLines(QStringLiteral("^error ")).size() - errorsBefore;

    staller->stall();
    const double stalled = now();
    QList<QByteArray> expectedNotes;
    frames.clear();
    for (int i = 0; i < kQueueFillers; ++i)
        frames += rawMidi(0xB0, kFader, i % 128);
    for (int i = 0; i < 20; ++i) {
        frames +=
            rawMidi(0xB0, kFader + 1, i) + rawMidi(0x90, 60 + i, 100) + rawMidi(0xB0, kFader + 2, i) + rawMidi(0x80, 60 + i, 0);
        expectedNotes += {channelMessage(0x90, 60 + i, 100), channelMessage(0x80, 60 + i, 0)};
    }
    frames += rawMidi(0xB0, kFader, 127);
    const qsizetype notesMark = notes->messageMark();
    mark = staller->messageMark();
    sendWhileStalled(client, program, frames, stalled);
    const bool lastArrived = resumeUntil(*staller, mark, channelMessage(0xB0, kFader, 127));
    notes->waitForMessage(
        notesMark, [&](const QByteArray& message) { return message == expectedNotes.last(); }, kResumedReaderMs);
    notes->waitUntilQuiet(1000, 10000);
    const QList<QByteArray> notesGot = notes->messagesSince(notesMark);
    const QList<QByteArray> stallerNotes = noteEvents(staller->messagesSince(mark));
    const auto noteOns = [](const QList<QByteArray>& messages) {
        return std::count_if(messages.begin(), messages.end(), [](const QByteArray& m) { return std::uint8_t(m[0]) == 0x90; });
    };
    report.check(
        name, errors == 0 && notesGot == expectedNotes && stallerNotes == expectedNotes && lastArrived,
        QStringLiteral("notes-only reader: %1 note ons, %2 note events in all, %3; the staller after it resumed: %4 "
                       "note ons, %5 note events, %6, the last value %7; %8 failure lines while both read")
            .arg(noteOns(notesGot))
            .arg(notesGot.size())
            .arg(notesGot == expectedNotes ? QStringLiteral("each once in order") : QStringLiteral("NOT each once in order"))
            .arg(noteOns(stallerNotes))
            .arg(stallerNotes.size())
            .arg(stallerNotes == expectedNotes ? QStringLiteral("each once in order") : QStringLiteral("NOT each once in order"))
            .arg(lastArrived ? QStringLiteral("came") : QStringLiteral("did NOT come"))
            .arg(errors));
}

// A reader reads a note on and bank 1 program 5, then stalls; the note off, bank 2 program 9 and
// kQueueFillers controller values follow and overflow its queue, which the kernel throws away at its
// next read. Once it reads again the note ends, the program is 9 in bank 2 and the controller ends
// on its last value.
void overflowedReaderCatchesUp(Report& report, LoopbackClient& client, const SequencerPort& port, ProgramRun& program)
{
    const QString name = QStringLiteral("alsa, several readers: one whose queue overflowed gets the note off, bank and "
                                        "program and the last value it lost");
    auto reader = startReader(report, port, name, QStringLiteral("alsa-readers-overflowed-aseqdump.txt"));
    if (!reader)
        return;
    if (!programServes(client, {reader.get()})) {
        report.check(name, false, QStringLiteral("the reader got nothing the program sent within 60 s of subscribing"));
        return;
    }
    qsizetype mark = reader->messageMark();
    client.send(rawMidi(0x90, 60, 100) + rawMidi(0xB0, 0, 1) + rawMidi(0xC0, 5));
    if (!reader->waitForMessage(
            mark, [](const QByteArray& message) { return message == channelMessage(0xC0, 5); }, 30000)) {
        report.check(name, false, QStringLiteral("the note on and program 5 did not reach the reader within 30 s"));
        return;
    }
    reader->stall();
    const double stalled = now();
    QByteArray frames = rawMidi(0x80, 60, 0) + rawMidi(0xB0, 0, 2) + rawMidi(0xC0, 9);
    for (int i = 0; i < kQueueFillers; ++i)
        frames += rawMidi(0xB0, kFader, i + 1 < kQueueFillers ? i % 127 : 127);
    mark = reader->messageMark();
    sendWhileStalled(client, program, frames, stalled);
    const QByteArray last = channelMessage(0xB0, kFader, 127);
    const bool lastArrived = resumeUntil(*reader, mark, last);
    const QList<QByteArray> got = reader->messagesSince(mark);
    const bool noteEnded = got.contains(channelMessage(0x80, 60, 0));
    qsizetype program9 = -1;
    for (qsizetype i = got.size() - 1; i >= 0 && program9 < 0; --i)
        if ((std::uint8_t(got[i][0]) & 0xF0) == 0xC0)
            program9 = got[i] == channelMessage(0xC0, 9) ? i : -2;
    qsizetype bank = -1;
    for (qsizetype i = program9 - 1; i >= 0 && bank < 0; --i)
        if (got[i].startsWith(QByteArray("\xB0\x00", 2)))
            bank = got[i][2];
    QByteArray lastFader;
    for (const QByteArray& message : got)
        if (message.size() == 3 && std::uint8_t(message[0]) == 0xB0 && message[1] == kFader)
            lastFader = message;
    report.check(
        name, noteEnded && program9 >= 0 && bank == 2 && lastArrived && lastFader == last,
        QStringLiteral("after it resumed it got %1 messages: the note off %2; the last program change %3%4; the "
                       "last value %5")
            .arg(got.size())
            .arg(noteEnded ? QStringLiteral("came") : QStringLiteral("did NOT come"))
            .arg(program9 >= 0 ? QStringLiteral("is 9") : QStringLiteral("is NOT 9"))
            .arg(bank >= 0 ? QStringLiteral(", in bank %1").arg(bank) : QStringLiteral(", with no bank select before it"))
            .arg(lastFader.isEmpty() ? QStringLiteral("none") : QString::number(std::uint8_t(lastFader[2]))));
}

// Several readers of the one port, as a user patches one source to a synthesizer, a recorder and a
// monitor. The reader stopped for good in the last check is handed back: it stays stopped while the
// program goes on (the caller ends it), as a program that hangs does.
std::unique_ptr<SequencerReader> severalReaders(Report& report, LoopbackClient& client, const SequencerPort& port,
                                                ProgramRun& program)
{
    report.progress(QStringLiteral("ALSA sequencer: several readers of the program's port"));
    filterBesideStaller(report, client, port, program, false);
    filterBesideStaller(report, client, port, program, true);
    overflowedReaderCatchesUp(report, client, port, program);
    readersThatFallBehind(report, client, port, program);
    const qint64 memoryBefore = residentKiB(program);
    std::unique_ptr<SequencerReader> stopped = stoppedReaderHoldsUpNoOther(report, client, port, program);
    report.note(QStringLiteral("the program's resident memory: %1 KiB before a reader stopped for good, %2 KiB after it")
                    .arg(memoryBefore)
                    .arg(residentKiB(program)));
    return stopped;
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
    std::unique_ptr<SequencerReader> stopped;
    if (program.running())
        stopped = severalReaders(report, client, port, program);

    // Still the client's: it answers again and plays the next moves.
    client.send(loopbackDescription());
    const bool answers = waitFor([&] { return client.framesOfType(kCentralDescriptionFrame) == 2 || !program.running(); }, 30000)
        && client.framesOfType(kCentralDescriptionFrame) == 2;
    mark = reader.mark();
    client.send(loopbackMove(10) + loopbackMove(40) + loopbackMove(64));
    const bool plays = reader.waitForLast(64, mark, 30000);
    report.check(QStringLiteral("alsa: program still answers and plays after the floods"), answers && plays,
                 QStringLiteral("description %1, moves %2; program %3%4")
                     .arg(answers ? QStringLiteral("answered") : QStringLiteral("NOT answered"),
                          plays ? QStringLiteral("played") : QStringLiteral("NOT played"), program.ending(),
                          stopped ? QStringLiteral("; a reader stopped for good reads it too") : QString()));
    for (const QString& line : program.logLines(QStringLiteral("(?i)warn|error|fail|critical|dropped|fell behind")))
        report.note(QStringLiteral("program: ") + line);
    if (stopped)
        report.note(QStringLiteral("the program's resident memory with a reader stopped since the several-readers checks: %1 KiB")
                        .arg(residentKiB(program)));

    double took = 0;
    const bool ended = program.terminate(60000, &took);
    report.check(QStringLiteral("alsa: SIGTERM ends the program with status 0"), ended,
                 QStringLiteral("%1 after %2 s").arg(program.ending()).arg(took, 0, 'f', 2));
    const bool gone = waitFor([] { return !sequencerListsClient(kSequencerClient); }, 30000, 250);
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
    hardwareMidiPort(report, setup);
}

}  // namespace realstack
