// One output, several readers: each is served on its own. A reader that stalls, filters a kind of
// message, reads slowly or overflows never holds up, repeats or drops what another gets; one whose
// queue was thrown away ends where a reader that lost nothing is. The sequencer here behaves toward
// the output as the kernel's does (the ALSA tests and the real-stack checks use the real one).

#include "KTLogCapture.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIBufferedOutput.h"
#include "KTMIDICatchUp.h"
#include "SynthesizerState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

using velmora::test::bytes;
using velmora::test::hex;
using velmora::test::view;

namespace {

QByteArray message3(int status, int first, int second)
{
    return QByteArray{1, char(status)} + char(first) + char(second);
}

QByteArray controlChange(int controller, int value, int channel = 0)
{
    return message3(0xB0 | channel, controller, value);
}

QByteArray noteOn(int note)
{
    return message3(0x90, note, 100);
}

QByteArray noteOff(int note)
{
    return message3(0x80, note, 0);
}

bool isNote(const QByteArray& message)
{
    return (std::uint8_t(message[0]) & 0xE0) == 0x80;
}

QList<QByteArray> notesOf(const QList<QByteArray>& messages)
{
    QList<QByteArray> notes;
    for (const QByteArray& message : messages)
        if (isNote(message))
            notes.append(message);
    return notes;
}

// The kernel's sequencer toward one sender. Readers are ports of clients; a client has one input
// queue, which its ports share. A port may filter kinds of messages (declined). A message that finds
// the queue full is refused and marks the queue: the kernel looks at the mark only when a read
// begins, and then throws the whole queue away. A client reads only when the test says so; a
// blocking one can be asleep in a read that began before its queue overflowed, and then wakes and
// takes what was queued. A kernel client that forwards has no queue: it passes each message on to
// the clients behind it, and refuses when one of them refused, after the others took it. Another
// program can fill a client's queue.
class FakeSequencer : public KTMIDIBufferedOutput {
public:
    struct Client {
        std::size_t queueSize = 200;
        // Port and message; port -1: another program's.
        QList<std::pair<int, QByteArray>> queue;
        bool overflowMark = false;
        int overruns = 0;
        // Per port: empty takes every kind of message.
        std::map<int, std::function<bool(const QByteArray&)>> takes;
        std::map<int, QList<QByteArray>> received;
        bool forwards = false;
        QList<int> behind;
        int handed = 0;
    };

    static ReaderID readerOf(int client, int port = 0) { return ReaderID(client) << 8 | ReaderID(port); }

    QString name() const override { return QStringLiteral("fake"); }
    std::int32_t uniqueID() const override { return 0; }

    Client& subscribe(int client, int port = 0, std::size_t queueSize = 200)
    {
        Client& added = clients[client];
        added.queueSize = queueSize;
        addReader(readerOf(client, port), QueueID(client), added.forwards ? Kind::forwarding : Kind::queued);
        return added;
    }
    // A kernel client that passes what it gets on to these clients (which read it, not the output).
    Client& forwardTo(int client, QList<int> behind)
    {
        clients[client].forwards = true;
        clients[client].behind = std::move(behind);
        return subscribe(client);
    }
    void unsubscribe(int client, int port = 0) { removeReader(readerOf(client, port)); }
    QList<QByteArray>& received(int client, int port = 0) { return clients[client].received[port]; }

    // A read that begins now takes what is queued, or finds the mark and throws the queue away; then
    // the output's timer runs, when the output asked for it.
    void read(int client)
    {
        begin(client);
        take(client);
        retry();
    }
    // A blocking reader's read begins while its queue is empty, and sleeps: what comes meanwhile
    // it takes when it wakes, whatever the mark says.
    void sleepInRead(int client) { begin(client); }
    void wake(int client)
    {
        take(client);
        retry();
    }
    void readAll(int client)
    {
        for (int turn = 0; turn < 1000 && (!clients[client].queue.isEmpty() || retryAsked); ++turn)
            read(client);
    }
    void retry()
    {
        if (std::exchange(retryAsked, false))
            drainWaiting();
    }
    // A read as above, after which another program's message comes before the output's timer runs.
    void readBeforeAnotherProgram(int client)
    {
        begin(client);
        take(client);
        clients[client].queue.append({-1, hex("F8")});
        retry();
    }
    // Another program sends to the client until one of its messages is refused.
    void fill(int client)
    {
        Client& filled = clients[client];
        while (filled.queue.size() < qsizetype(filled.queueSize))
            filled.queue.append({-1, hex("F8")});
        filled.overflowMark = true;
    }
    void play(const QByteArray& message, std::initializer_list<int> reading = {})
    {
        const KTMIDIResult result = send(view(message));
        EXPECT_TRUE(result) << result.errorDescription().toStdString();
        sent.append(message);
        for (const int client : reading)
            read(client);
    }

    std::map<int, Client> clients;
    QList<QByteArray> sent;
    bool retryAsked = false;
    bool needsAReader = false;
    std::set<ReaderID> reachable;

protected:
    Handed hand(ReaderID id, std::span<const std::uint8_t> message) override
    {
        const int client = int(id >> 8);
        const int port = int(id & 0xFF);
        Client& to = clients[client];
        ++to.handed;
        const QByteArray handed = bytes(message);
        if (to.forwards) {
            bool refused = false;
            for (const int behind : to.behind)
                refused = deliver(clients[behind], 0, handed) == Handed::overflowed || refused;
            return refused ? Handed::overflowed : Handed::taken;
        }
        if (to.takes[port] && !to.takes[port](handed))
            return Handed::declined;
        return deliver(to, port, handed);
    }
    QString refusal() const override { return needsAReader ? QStringLiteral("nobody reads it") : QStringLiteral("filtered"); }
    void waitForRoom(Progress) override { retryAsked = true; }
    std::optional<Room> room(QueueID queue) override
    {
        const Client& client = clients[int(queue)];
        if (client.forwards)
            return std::nullopt;
        return Room{client.queueSize - std::min(client.queueSize, std::size_t(client.queue.size())), client.queueSize};
    }
    void fullBehind(ReaderID forwarder, std::vector<Behind>& full) override
    {
        full.clear();
        for (const int behind : clients[int(forwarder >> 8)].behind) {
            if (clients[behind].queue.size() >= qsizetype(clients[behind].queueSize))
                full.push_back({readerOf(behind), QueueID(behind)});
        }
    }
    bool needsReader() const override { return needsAReader; }

private:
    static Handed deliver(Client& client, int port, const QByteArray& message)
    {
        if (client.queue.size() >= qsizetype(client.queueSize)) {
            client.overflowMark = true;
            return Handed::overflowed;
        }
        client.queue.append({port, message});
        return Handed::taken;
    }
    void begin(int client)
    {
        Client& reading = clients[client];
        if (reading.overflowMark) {
            reading.queue.clear();
            reading.overflowMark = false;
            ++reading.overruns;
        }
    }
    void take(int client)
    {
        Client& reading = clients[client];
        for (const auto& [port, message] : std::as_const(reading.queue))
            if (port >= 0)
                reading.received[port].append(message);
        reading.queue.clear();
    }
};

// Every note on a reader got is ended after it, and none is played twice (each note of these tests
// sounds once).
void expectNotesWhole(const QList<QByteArray>& received)
{
    std::map<int, int> sounding;
    std::map<int, int> started;
    for (const QByteArray& message : received) {
        if (!isNote(message))
            continue;
        const int note = (std::uint8_t(message[0]) & 0x0F) * 128 + message[1];
        if ((std::uint8_t(message[0]) & 0xF0) == 0x90 && message[2] != 0) {
            EXPECT_EQ(++started[note], 1) << "note " << note << " played twice";
            ++sounding[note];
        } else {
            sounding[note] = 0;
        }
    }
    for (const auto& [note, count] : sounding)
        EXPECT_EQ(count, 0) << "note " << note << " never ended";
}

// The issue a user reported, as a test: two readers, one stopped after 400 controller values filled
// its queue; the other gets the 40 notes that follow and the last value, each once, at once.
TEST(ReadersOfOnePort, AStoppedReaderHoldsUpNoOtherAndRepeatsNothingToIt)
{
    FakeSequencer output;
    output.subscribe(1);
    output.subscribe(2);
    for (int i = 0; i < 400; ++i)
        output.play(controlChange(16, i % 128), {2});
    for (int i = 0; i < 20; ++i) {
        output.play(noteOn(60 + i), {2});
        output.play(noteOff(60 + i), {2});
    }
    output.play(controlChange(16, 127), {2});

    EXPECT_EQ(output.received(2), output.sent) << "every message once, in order, as it was sent";
    EXPECT_EQ(output.clients[1].queue.size(), 200) << "filled, never overflowed";
    EXPECT_FALSE(output.clients[1].overflowMark);
    EXPECT_GT(output.waitingCount(), 0u) << "the stopped reader's messages wait for it alone";
}

// A reader that reads, but slower than a burst of notes, pedal and faders: its queue never overflows;
// it gets every note and every pedal move once and in order, and ends as a reader that kept up.
TEST(ReadersOfOnePort, AReaderSlowerThanABurstWaitsInsteadOfLosingItsQueue)
{
    FakeSequencer output;
    output.subscribe(1);
    output.subscribe(2, 0, 40);
    for (int i = 0; i < 200; ++i) {
        output.play(controlChange(16, i % 128), {1});
        output.play(noteOn(40 + i % 50), {1});
        output.play(controlChange(64, i % 2 == 0 ? 127 : 0), {1});
        output.play(controlChange(17, (i * 7) % 128), {1});
        output.play(noteOff(40 + i % 50), {1});
        if (i % 10 == 9)
            output.read(2);
    }
    output.readAll(2);

    const QList<QByteArray>& slow = output.received(2);
    EXPECT_EQ(output.clients[2].overruns, 0);
    EXPECT_EQ(notesOf(slow), notesOf(output.sent));
    const auto pedal = [](const QList<QByteArray>& messages) {
        QList<QByteArray> moves;
        for (const QByteArray& message : messages)
            if (message.startsWith(controlChange(64, 0).left(2)))
                moves.append(message);
        return moves;
    };
    EXPECT_EQ(pedal(slow), pedal(output.sent));
    EXPECT_EQ(SynthesizerState::of(slow), SynthesizerState::of(output.received(1))) << SynthesizerState::of(slow).differences(SynthesizerState::of(output.received(1))).toStdString();
}

// What a steady reader and one whose queue another program overflowed end in, once the latter reads
// again: the same, but for notes begun in what it lost (there are none here). The lost stretch holds
// a note released under the pedal and a pedal that went up and down, an RPN then an NRPN value, bank
// and program, a fader and a bend. The reader reads as most do, or was asleep in a read when its
// queue overflowed (it then takes what was queued, and its next read loses the rest).
TEST(ReadersOfOnePort, ACatchUpLeavesTheReaderWhereOneThatLostNothingIs)
{
    for (const bool asleep : {false, true}) {
        SCOPED_TRACE(asleep ? "asleep in a read" : "reading now and then");
        FakeSequencer output;
        output.subscribe(1);
        FakeSequencer::Client& reader = output.subscribe(2, 0, 40);
        for (const char* message : {"90 3C 64", "90 3E 64", "B0 40 7F", "B0 65 00", "B0 64 00", "B0 06 02", "B0 00 00", "C0 01",
                                    "B0 07 0A"})
            output.play(hex(message), {1, 2});
        if (asleep)
            output.sleepInRead(2);
        for (const char* message : {"80 3C 00", "B0 40 00", "B0 40 7F", "B0 65 00", "B0 64 00", "B0 06 0C", "B0 63 01",
                                    "B0 62 02", "B0 06 40", "B0 26 05", "B0 00 01", "B0 20 03", "C0 09",
                                    "B0 07 1E", "E0 00 50"})
            output.play(hex(message), {1});
        output.fill(2);
        // The output learns of the overflow when the reader refuses its next message.
        output.play(noteOff(62), {1});
        output.play(controlChange(7, 100), {1});
        if (asleep)
            output.wake(2);
        output.readAll(2);

        EXPECT_EQ(reader.overruns, 1);
        const SynthesizerState steady = SynthesizerState::of(output.received(1));
        const SynthesizerState caughtUp = SynthesizerState::of(output.received(2));
        EXPECT_EQ(caughtUp, steady) << caughtUp.differences(steady).toStdString();
        expectNotesWhole(output.received(2));
        EXPECT_EQ(output.waitingCount(), 0u);
    }
}

// A reader that also reads a busy program is seldom seen with an empty queue: it gets its catch-up
// all the same, once it is plain that it reads.
TEST(ReadersOfOnePort, AReaderThatAnotherProgramKeepsBusyIsCaughtUpAllTheSame)
{
    FakeSequencer output;
    output.subscribe(1);
    output.subscribe(2, 0, 20);
    output.play(noteOn(60), {1, 2});
    output.play(noteOff(60), {1});
    output.fill(2);
    output.play(controlChange(7, 5), {1});
    for (int turn = 0; turn < 100 && !output.received(2).contains(noteOff(60)); ++turn)
        output.readBeforeAnotherProgram(2);
    EXPECT_TRUE(output.received(2).contains(noteOff(60))) << "not caught up while the other program kept it busy";
    output.readAll(2);
    EXPECT_EQ(SynthesizerState::of(output.received(2)), SynthesizerState::of(output.received(1)));
}

// The ports of one client share its queue: an overflow that one port's message meets throws away
// the other's messages too, and both are caught up.
TEST(ReadersOfOnePort, BothPortsOfAClientAreCaughtUpAfterItsQueueOverflowed)
{
    FakeSequencer output;
    output.subscribe(1);
    output.subscribe(2, 0, 30);
    output.subscribe(2, 1, 30);
    output.play(noteOn(60), {1, 2});
    output.play(noteOn(61), {1, 2});
    for (int i = 0; i < 4; ++i)
        output.play(controlChange(7, i), {1});
    output.play(noteOff(60), {1});
    output.fill(2);
    output.play(noteOff(61), {1});
    output.readAll(2);

    EXPECT_EQ(output.clients[2].overruns, 1);
    const SynthesizerState steady = SynthesizerState::of(output.received(1));
    for (const int port : {0, 1}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(SynthesizerState::of(output.received(2, port)), steady) << SynthesizerState::of(output.received(2, port)).differences(steady).toStdString();
    }
}

// A kernel client between the output and two readers, one of which stalls and overflows: the client
// is handed each message once; the healthy reader behind it gets each once, at once, and nothing
// more; the stalled one, once it reads again, is caught up directly and keeps no note sounding.
TEST(ReadersOfOnePort, AForwardingReaderIsHandedEachMessageOnceAndTheOneBehindItThatLostIsCaughtUp)
{
    FakeSequencer output;
    output.clients[20].queueSize = 200;
    output.clients[21].queueSize = 30;
    output.forwardTo(14, {20, 21});
    for (int i = 0; i < 40; ++i) {
        output.play(noteOn(40 + i));
        output.play(controlChange(7, i));
        output.play(noteOff(40 + i));
        output.read(20);
    }
    EXPECT_EQ(output.clients[14].handed, output.sent.size());
    EXPECT_EQ(output.received(20), output.sent) << "each message once, at once";

    output.readAll(21);
    output.readAll(20);
    EXPECT_EQ(output.clients[21].overruns, 1);
    EXPECT_EQ(output.received(20), output.sent) << "nothing went through to the healthy reader again";
    EXPECT_EQ(output.clients[14].handed, output.sent.size());
    EXPECT_TRUE(SynthesizerState::of(output.received(21)).soundingNotes(0).isEmpty());
    EXPECT_EQ(SynthesizerState::of(output.received(21)), SynthesizerState::of(output.received(20)))
        << SynthesizerState::of(output.received(21)).differences(SynthesizerState::of(output.received(20))).toStdString();
    EXPECT_EQ(output.waitingCount(), 0u);
}

// While one reader stalls, the other starts to filter controllers: what waited for it and is now
// declined is dropped for it alone, message by message; its notes still come, and the other reader
// loses nothing. A message every reader declines is a failure, with why.
TEST(ReadersOfOnePort, ARefusalDropsOneMessageForOneReaderNeverItsLine)
{
    FakeSequencer output;
    FakeSequencer::Client& changing = output.subscribe(1, 0, 4);
    output.subscribe(2);
    output.play(noteOn(60), {1, 2});
    for (int value = 0; value < 10; ++value)
        output.play(controlChange(16, value), {2});
    for (const QByteArray& message : {noteOff(60), noteOn(61), noteOff(61), controlChange(16, 127)})
        output.play(message, {2});

    changing.takes[0] = isNote;
    output.readAll(1);
    // What its queue held before it began to filter, it read; of what waited, only the notes.
    EXPECT_EQ(output.received(1), (QList<QByteArray>{noteOn(60), controlChange(16, 0), controlChange(16, 1), controlChange(16, 2),
                                                     controlChange(16, 3), noteOff(60), noteOn(61), noteOff(61)}));
    EXPECT_EQ(output.received(2), output.sent);
    EXPECT_FALSE(output.waitingCount());

    output.clients[2].takes[0] = isNote;
    const KTMIDIResult declined = output.send(view(controlChange(16, 1)));
    EXPECT_EQ(declined.code(), KTMIDIResult::Code::sendFailed);
    EXPECT_EQ(declined.errorDescription(), QStringLiteral("filtered"));
}

// What waits for several readers is counted once, when the first of them takes it; what one took at
// once is never counted again.
TEST(ReadersOfOnePort, AMessageThatWaitedIsReportedOnceWhenTheFirstReaderTakesIt)
{
    FakeSequencer output;
    output.subscribe(1, 0, 2);
    output.subscribe(2, 0, 2);
    QList<QByteArray> reported;
    output.setSentLaterHandler([&](std::span<const std::uint8_t> message) { reported.append(bytes(message)); });
    const QList<QByteArray> sent{controlChange(16, 1), controlChange(17, 2), noteOn(60), noteOff(60)};
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const KTMIDIResult result = output.send(view(sent[i]));
        EXPECT_EQ(result.isWaiting(), i >= 2) << i;
    }
    output.readAll(1);
    output.readAll(2);
    EXPECT_EQ(reported, sent.mid(2));
}

// Past kMaxWaitingReaders a reader gets only what it takes at once, but never keeps a note sounding:
// the note off it could not take goes once it reads again. When one of the first readers goes, the
// first reader without a line takes its line.
TEST(ReadersOfOnePort, AReaderPastTheCapKeepsNoNoteSoundingAndTakesTheLineOfOneThatGoes)
{
    KTLogRateLimiter::resetAllForTesting();
    KTLogCapture capture;
    FakeSequencer output;
    const int last = int(KTMIDIBufferedOutput::kMaxWaitingReaders) + 2;
    for (int client = 1; client <= last; ++client)
        output.subscribe(client, 0, 4);
    EXPECT_TRUE(capture.systemContains(QStringLiteral("gets only what it takes at once")));

    // The last one stalls with a note sounding; its queue fills before the note off comes.
    output.play(noteOn(70), {last});
    for (int value = 0; value < 5; ++value)
        output.play(controlChange(16, value));
    output.play(noteOff(70));
    EXPECT_TRUE(capture.systemContains(QStringLiteral("\"%1\"").arg(FakeSequencer::readerOf(last))));
    output.readAll(last);
    EXPECT_TRUE(SynthesizerState::of(output.received(last)).soundingNotes(0).isEmpty()) << "the note never ends";

    // The one before it, without a line as well, takes the line of the first reader, which goes.
    output.unsubscribe(1);
    const int promoted = last - 1;
    output.readAll(promoted);
    const qsizetype before = output.received(promoted).size();
    for (int value = 0; value < 10; ++value)
        output.play(controlChange(17, value));
    output.readAll(promoted);
    EXPECT_EQ(output.received(promoted).mid(before).last(), controlChange(17, 9)) << "its last value waited for it";
}

// A connection whose destination went has no reader: a message reaches no one, and send() says so.
// A virtual source nobody reads takes it.
TEST(ReadersOfOnePort, WithoutAReaderAConnectionFailsAndASourceTakesTheMessage)
{
    FakeSequencer source;
    EXPECT_TRUE(source.send(view(noteOn(60))));
    FakeSequencer connection;
    connection.needsAReader = true;
    const KTMIDIResult result = connection.send(view(noteOn(60)));
    EXPECT_EQ(result.code(), KTMIDIResult::Code::sendFailed);
    EXPECT_EQ(result.errorDescription(), QStringLiteral("nobody reads it"));
}

struct CatchUpCase {
    const char* name;
    QList<QByteArray> handed;
    std::size_t lost;
    QList<QByteArray> out;
};

TEST(CatchUpAfterALostQueue, ReplaysTheLostStretchWithoutLateNotesOrStaleValues)
{
    const std::vector<CatchUpCase> cases = {
        {"a note released is ended; one that began is not played late",
         {hex("90 3C 64"), hex("80 3C 00"), hex("90 3E 64"), hex("90 40 64"), hex("90 40 00")},
         4,
         {hex("80 3C 00"), hex("90 40 00")}},
        {"a note struck again after its note off gets none: its own comes later", {hex("80 3C 00"), hex("90 3C 64")}, 2, {}},
        {"only what the lost queue held", {hex("B0 07 01"), hex("80 3C 00"), hex("B0 07 02")}, 1, {hex("B0 07 02")}},
        {"parameter numbers, data entries and increments go again, each in its place",
         {hex("B0 65 00"), hex("B0 64 00"), hex("B0 06 0C"), hex("B0 63 01"), hex("B0 62 02"), hex("B0 06 40"), hex("B0 60 00"),
          hex("B0 60 00"), hex("B0 65 7F"), hex("B0 64 7F")},
         10,
         {hex("B0 65 00"), hex("B0 64 00"), hex("B0 06 0C"), hex("B0 63 01"), hex("B0 62 02"), hex("B0 06 40"), hex("B0 60 00"),
          hex("B0 60 00"), hex("B0 65 7F"), hex("B0 64 7F")}},
        {"a pedal that went up and down goes again, after the note off it ends",
         {hex("80 3C 00"), hex("B0 40 00"), hex("B0 40 7F")},
         3,
         {hex("80 3C 00"), hex("B0 40 00"), hex("B0 40 7F")}},
        {"bank selects in their place; the newest program change in its own",
         {hex("B0 00 01"), hex("C0 05"), hex("B0 00 02"), hex("C0 09"), hex("B0 00 03")},
         5,
         {hex("B0 00 01"), hex("B0 00 02"), hex("C0 09"), hex("B0 00 03")}},
        {"faders, bends and pressure keep their newest value, in its place",
         {hex("B0 07 01"), hex("E0 00 10"), hex("D0 20"), hex("B0 07 02"), hex("E0 7F 7F"), hex("E1 00 01"), hex("D0 30")},
         7,
         {hex("B0 07 02"), hex("E0 7F 7F"), hex("E1 00 01"), hex("D0 30")}},
        {"neither poly pressure nor system messages",
         {hex("A0 3C 10"), hex("F8"), hex("F0 7E 7F 06 01 F7"), hex("B0 07 05")},
         4,
         {hex("B0 07 05")}},
    };
    for (const CatchUpCase& c : cases) {
        KTMIDICatchUp catchUp;
        for (const QByteArray& message : c.handed)
            catchUp.handed(view(message));
        catchUp.lost(c.lost);
        QList<QByteArray> out;
        while (!catchUp.empty()) {
            out.append(bytes(catchUp.front()));
            catchUp.pop();
        }
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST(CatchUpAfterALostQueue, WhatItHandedAndLostAgainKeepsItsFirstPlace)
{
    KTMIDICatchUp catchUp;
    for (const char* message : {"B0 65 00", "B0 64 02", "B0 06 40"})
        catchUp.handed(view(hex(message)));
    catchUp.lost(3);
    catchUp.pop();
    catchUp.pop();
    catchUp.lost(2);
    // Lost again with nothing handed since: nothing more is lost.
    catchUp.lost(2);
    QList<QByteArray> out;
    while (!catchUp.empty()) {
        out.append(bytes(catchUp.front()));
        catchUp.pop();
    }
    EXPECT_EQ(out, (QList<QByteArray>{hex("B0 65 00"), hex("B0 64 02"), hex("B0 06 40")}));
}

}  // namespace
