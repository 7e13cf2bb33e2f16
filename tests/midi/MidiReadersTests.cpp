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
#include <random>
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
    // Runs once, at the output's next hand: what happens between its look at a queue and its hand.
    std::function<void()> beforeNextHand;
    bool retryAsked = false;
    bool needsAReader = false;
    std::set<ReaderID> reachable;

protected:
    Handed hand(ReaderID id, std::span<const std::uint8_t> message) override
    {
        if (beforeNextHand)
            std::exchange(beforeNextHand, nullptr)();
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

// Plays messages given as hex ("B0 40 7F"); the readers listed read after each.
void playHex(FakeSequencer& output, std::initializer_list<const char*> messages, std::initializer_list<int> reading)
{
    for (const char* message : messages)
        output.play(hex(message), reading);
}

// Before the loss, read by both: bank 1 program 5, keys 60 and 62, the pedal down, RPN 0/0 set to
// 2/0, a fader.
void playBefore(FakeSequencer& output, std::initializer_list<int> reading)
{
    playHex(output, {"B0 00 01", "B0 20 00", "C0 05", "90 3C 64", "90 3E 64", "B0 40 7F", "B0 65 00", "B0 64 00", "B0 06 02",
                     "B0 26 00", "B0 07 0A"},
            reading);
}

struct RepairCase {
    const char* name;
    // Plays the case: the steady reader reads all along, the other loses part of what it was sent.
    std::function<void(FakeSequencer&)> play;
    int steady = 1;
    int repaired = 2;
};

// Each case: a reader whose queue was thrown away, or may have been, once it reads again, is in the
// state of a reader that lost nothing: notes, pedals, parameters, bank and program, values. Whether it
// had read none, some or all of what the output handed it, and whatever reached it another way.
TEST(ReadersOfOnePort, ARepairLeavesTheReaderWhereOneThatLostNothingIs)
{
    const auto subscribeBoth = [](FakeSequencer& output, std::size_t queue) {
        output.subscribe(1);
        output.subscribe(2, 0, queue);
    };
    // Another program fills the reader's queue; the output learns it when its next message is refused.
    const auto overflowByAnotherProgram = [](FakeSequencer& output, const char* next) {
        output.fill(2);
        output.play(hex(next), {1});
    };
    const std::vector<RepairCase> cases = {
        {"it had read all of it: a chord rings on under the pedal, a note held through all notes off, a "
         "parameter stepped once",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 40);
             playHex(output, {"B0 40 7F", "90 3C 64", "90 40 64", "90 43 64", "80 3C 00", "80 40 00", "80 43 00", "B0 40 00",
                              "B0 40 7F", "90 3E 64", "90 41 64", "90 45 64", "80 3E 00", "80 41 00", "80 45 00", "90 48 64",
                              "B0 7B 00", "90 4A 64", "B0 65 00", "B0 64 00", "B0 06 02", "B0 26 00", "B0 60 00", "B0 00 01",
                              "B0 20 00", "C0 05"},
                     {1, 2});
             overflowByAnotherProgram(output, "B0 0B 32");
         }},
        {"it had read all of it, then took part of its repair before another program overflowed it again",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 8);
             playHex(output, {"B0 40 7F", "90 3C 64", "90 40 64", "80 3C 00", "80 40 00", "90 48 64", "B0 65 00", "B0 64 00",
                              "B0 06 02", "B0 26 00"},
                     {1, 2});
             for (int controller = 16; controller < 26; ++controller)
                 output.play(controlChange(controller, controller), {1, 2});
             playHex(output, {"B0 60 00", "B0 00 01", "B0 20 00", "C0 05", "B0 07 10"}, {1, 2});
             overflowByAnotherProgram(output, "B0 0B 32");
             // The probe; the first part of the repair; then, as the output hands the second, another
             // program fills the queue again.
             output.read(2);
             output.read(2);
             output.beforeNextHand = [&output] { output.fill(2); };
             output.read(2);
         }},
        {"asleep in a read: it took increments and a decrement, and gets the value once",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             playBefore(output, {1, 2});
             playHex(output, {"B0 65 00", "B0 64 00", "B0 06 05", "B0 26 00", "B0 10 01", "B0 10 02"}, {1, 2});
             output.sleepInRead(2);
             for (int value = 3; value < 16; ++value)
                 output.play(controlChange(16, value), {1});
             playHex(output, {"B0 60 00", "B0 60 00", "B0 60 00", "B0 60 00", "B0 61 00"}, {1});
             overflowByAnotherProgram(output, "B0 07 0B");
             output.wake(2);
         }},
        {"stopped after it read increments", [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             playBefore(output, {1, 2});
             playHex(output, {"B0 06 05", "B0 26 00"}, {1, 2});
             for (int value = 0; value < 15; ++value)
                 output.play(controlChange(16, value), {1, 2});
             playHex(output, {"B0 60 00", "B0 60 00", "B0 60 00", "B0 60 00", "B0 61 00"}, {1, 2});
             playHex(output, {"B0 07 0C", "B0 0A 30", "B0 10 7F"}, {1});
             overflowByAnotherProgram(output, "B0 07 0B");
         }},
        {"stopped: the first message of the repair ends no note the pedal is to hold", [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             playHex(output, {"90 3C 64"}, {1, 2});
             playHex(output, {"B0 40 7F", "80 3C 00"}, {1});
             overflowByAnotherProgram(output, "B0 07 0B");
         }},
        {"asleep, with nothing lost but note ons and controllers whose order matters: the probe goes first all the same",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             playHex(output, {"B0 00 00"}, {1, 2});
             output.sleepInRead(2);
             playHex(output, {"B0 00 01", "B0 65 00", "B0 64 00", "90 3C 64", "B0 40 7F"}, {1});
             overflowByAnotherProgram(output, "80 3C 00");
             output.wake(2);
         }},
        {"woke from its read and then had no CPU for a while: nothing goes into the queue the kernel is yet to throw "
         "away",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             playHex(output, {"90 3C 64"}, {1, 2});
             output.sleepInRead(2);
             playHex(output, {"B0 07 0C", "90 3E 64"}, {1});
             overflowByAnotherProgram(output, "80 3C 00");
             output.wake(2);
             playHex(output, {"80 3E 00", "B0 07 0D"}, {1});
             for (int look = 0; look < 100; ++look)
                 output.retry();
         }},
        {"its poly pressure on a key it holds", [&](FakeSequencer& output) {
             subscribeBoth(output, 20);
             playHex(output, {"90 3C 64", "A0 3C 10"}, {1, 2});
             playHex(output, {"A0 3C 30", "D0 20"}, {1});
             overflowByAnotherProgram(output, "B0 07 0B");
         }},
        {"a note off it took just before it was given a line, unread when its queue overflowed",
         [&](FakeSequencer& output) {
             const int last = int(KTMIDIBufferedOutput::kMaxWaitingReaders) + 1;
             for (int client = 1; client <= last; ++client)
                 output.subscribe(client, 0, 8);
             playHex(output, {"90 46 64"}, {2, last});
             playHex(output, {"80 46 00"}, {2});
             output.unsubscribe(1);
             output.fill(last);
             playHex(output, {"B0 07 0B"}, {2});
         },
         2, int(KTMIDIBufferedOutput::kMaxWaitingReaders) + 1},
        {"behind Midi Through: the first message of what it lost was a note off", [&](FakeSequencer& output) {
             output.clients[20].queueSize = 2000;
             output.clients[21].queueSize = 50;
             output.forwardTo(14, {20, 21});
             playHex(output, {"90 24 64"}, {20, 21});
             output.play(hex("80 24 00"), {20});
             for (int i = 0; i < 720; ++i)
                 output.play(controlChange(16 + i % 4, i % 128), {20});
         },
         20, 21},
        {"behind Midi Through: its repair needs more than its room while messages keep passing through",
         [&](FakeSequencer& output) {
             output.clients[20].queueSize = 2000;
             output.clients[21].queueSize = 20;
             output.forwardTo(14, {20, 21});
             playHex(output, {"90 28 64"}, {20, 21});
             for (int key = 41; key <= 80; ++key) {
                 output.play(noteOn(key), {20});
                 output.play(controlChange(16 + key % 16, key), {20});
                 output.play(noteOff(key), {20});
             }
             output.play(noteOff(40), {20});
             for (int i = 0; i < 40; ++i)
                 output.play(controlChange(7, i), {20, 21});
         },
         20, 21},
        {"behind Midi Through: a pedal, a parameter number and a bank that pass through while its repair is half "
         "read are not undone",
         [&](FakeSequencer& output) {
             output.clients[20].queueSize = 2000;
             output.clients[21].queueSize = 12;
             output.forwardTo(14, {20, 21});
             playHex(output, {"90 3C 64"}, {20, 21});
             playHex(output, {"B0 40 7F", "80 3C 00", "B0 00 02", "C0 03", "B0 65 00", "B0 64 02", "B0 06 0A"}, {20});
             for (int i = 0; i < 30; ++i)
                 output.play(controlChange(16 + i % 8, i), {20});
             output.read(21);
             output.read(21);
             playHex(output, {"B0 40 00", "B0 65 00", "B0 64 05", "B0 00 07"}, {20, 21});
         },
         20, 21},
        {"stopped, with a note released before the pedal went up and down, and nothing ringing under it now",
         [&](FakeSequencer& output) {
             subscribeBoth(output, 40);
             playBefore(output, {1, 2});
             playHex(output, {"80 3C 00", "B0 40 00", "B0 40 7F", "B0 65 00", "B0 64 00", "B0 06 0C", "B0 63 01", "B0 62 02",
                              "B0 06 40", "B0 26 05", "B0 00 02", "B0 20 03", "C0 09", "B0 07 1E", "E0 00 50"},
                     {1});
             overflowByAnotherProgram(output, "B0 07 64");
         }},
        {"the same, asleep in a read", [&](FakeSequencer& output) {
             subscribeBoth(output, 40);
             playBefore(output, {1, 2});
             output.sleepInRead(2);
             playHex(output, {"80 3C 00", "B0 40 00", "B0 40 7F", "B0 65 00", "B0 64 00", "B0 06 0C", "B0 63 01", "B0 62 02",
                              "B0 06 40", "B0 26 05", "B0 00 02", "B0 20 03", "C0 09", "B0 07 1E", "E0 00 50"},
                     {1});
             overflowByAnotherProgram(output, "80 3E 00");
             output.wake(2);
         }},
    };
    for (const RepairCase& each : cases) {
        SCOPED_TRACE(each.name);
        KTLogRateLimiter::resetAllForTesting();
        KTLogCapture capture;
        FakeSequencer output;
        each.play(output);
        output.readAll(each.repaired);
        output.readAll(each.steady);
        EXPECT_GE(output.clients[each.repaired].overruns, 1) << "its queue was never thrown away";
        EXPECT_TRUE(capture.systemContains(QStringLiteral("overflowed"))) << "the output never learned of the overflow";
        const SynthesizerState steady = SynthesizerState::of(output.received(each.steady));
        const SynthesizerState repaired = SynthesizerState::of(output.received(each.repaired));
        EXPECT_EQ(repaired, steady) << "repaired / steady: " << repaired.differences(steady).toStdString();
        EXPECT_EQ(output.waitingCount(), 0u);
    }
}

// What a repair cannot mend: a note released before a pedal lift the reader missed rings on while
// another rings under the pedal now, as lifting the pedal would cut that one. It ends with the
// pedal's next lift, and nothing else differs meanwhile.
TEST(ReadersOfOnePort, ANoteReleasedBeforeALiftItMissedRingsUntilThePedalNextGoesUp)
{
    FakeSequencer output;
    output.subscribe(1);
    output.subscribe(2, 0, 40);
    playHex(output, {"90 3C 64", "90 3E 64", "B0 40 7F"}, {1, 2});
    playHex(output, {"80 3C 00", "B0 40 00", "B0 40 7F", "80 3E 00"}, {1});
    output.fill(2);
    output.play(controlChange(7, 1), {1});
    output.readAll(2);
    EXPECT_EQ(SynthesizerState::of(output.received(2)).soundingNotes(0), (QSet<int>{60, 62}));
    EXPECT_EQ(SynthesizerState::of(output.received(1)).soundingNotes(0), (QSet<int>{62}));
    output.play(controlChange(64, 0), {1, 2});
    EXPECT_EQ(SynthesizerState::of(output.received(2)), SynthesizerState::of(output.received(1)));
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

// The reader past the cap is the only one that falls behind: what it missed is repaired once it
// reads, without another's wait to wake the output.
TEST(ReadersOfOnePort, AReaderPastTheCapAloneBehindIsRepairedOnceItReads)
{
    FakeSequencer output;
    const int last = int(KTMIDIBufferedOutput::kMaxWaitingReaders) + 1;
    for (int client = 1; client <= last; ++client)
        output.subscribe(client, 0, 2);
    const auto playToTheFirst = [&](const QByteArray& message) {
        output.play(message);
        for (int client = 1; client < last; ++client)
            output.read(client);
    };
    playToTheFirst(noteOn(60));
    output.read(last);
    for (const QByteArray& message : {controlChange(7, 1), controlChange(7, 2), noteOff(60), controlChange(7, 3)})
        playToTheFirst(message);
    output.readAll(last);
    EXPECT_EQ(SynthesizerState::of(output.received(last)), SynthesizerState::of(output.received(1)))
        << SynthesizerState::of(output.received(last)).differences(SynthesizerState::of(output.received(1))).toStdString();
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

struct RepairMessagesCase {
    const char* name;
    // Handed before the reader was last known to have everything, and after.
    QList<QByteArray> before;
    QList<QByteArray> after;
    QList<QByteArray> repair;
};

QList<QByteArray> hexList(std::initializer_list<const char*> messages)
{
    QList<QByteArray> list;
    for (const char* message : messages)
        list.append(hex(message));
    return list;
}

QList<QByteArray> repairOf(KTMIDICatchUp& catchUp)
{
    QList<QByteArray> out;
    catchUp.lost();
    const std::size_t size = catchUp.size();
    while (!catchUp.empty()) {
        out.append(bytes(catchUp.front()));
        catchUp.pop();
    }
    EXPECT_EQ(size, std::size_t(out.size())) << "size() counts what the repair sends";
    return out;
}

TEST(RepairAfterALostQueue, SendsWhatChangedSinceTheReaderHadEverythingAsItIsNow)
{
    const std::vector<RepairMessagesCase> cases = {
        {"each value that changed, once, as it is now", hexList({"B0 07 01", "B0 0A 02"}),
         hexList({"B0 07 02", "B0 07 03", "E1 00 50", "D0 20", "D0 30", "B0 01 05"}),
         hexList({"B0 01 05", "B0 07 03", "D0 30", "E1 00 50"})},
        {"keys the pedal holds get their note offs after it; one down is not struck late",
         hexList({"90 3C 64", "90 3E 64"}), hexList({"B0 40 7F", "80 3C 00", "90 40 64", "80 3E 00"}),
         hexList({"B0 40 7F", "80 3C 00", "80 3E 00"})},
        {"a key released before the pedal went down gets its note off before it, so the pedal does not catch it",
         hexList({"90 3C 5A", "90 3E 5A"}), hexList({"80 3C 00", "B0 40 7F", "80 3E 00"}),
         hexList({"80 3C 00", "B0 40 7F", "80 3E 00"})},
        {"the same with sostenuto, which holds only what was down as it went down",
         hexList({"90 3C 5A", "90 3E 5A"}), hexList({"80 3C 00", "B0 42 7F", "80 3E 00", "90 40 64", "80 40 00"}),
         hexList({"80 3C 00", "80 40 00", "B0 42 7F", "80 3E 00"})},
        {"while nothing rings under the pedal it goes up before the note offs and down after them",
         hexList({"90 3C 64", "B0 40 7F", "80 3C 00"}), hexList({"B0 40 00", "90 3E 64", "80 3E 00", "B0 40 7F"}),
         hexList({"B0 40 00", "80 3E 00", "B0 40 7F"})},
        {"a parameter: its number, its last entry, the net steps; then the selection as it is now",
         {},
         hexList({"B0 65 00", "B0 64 00", "B0 06 05", "B0 26 00", "B0 60 01", "B0 60 01", "B0 60 01", "B0 60 01", "B0 61 01",
                  "B0 63 01", "B0 62 02"}),
         hexList({"B0 65 00", "B0 64 00", "B0 06 05", "B0 26 00", "B0 60 01", "B0 60 01", "B0 60 01", "B0 65 00", "B0 64 00",
                  "B0 63 01", "B0 62 02"})},
        {"a parameter set before and only stepped since: its entry again, then the steps; one only ever stepped is "
         "left out",
         hexList({"B0 65 00", "B0 64 01", "B0 06 40"}), hexList({"B0 60 00", "B0 65 00", "B0 64 02", "B0 61 00", "B0 65 00",
                                                                 "B0 64 01"}),
         hexList({"B0 65 00", "B0 64 01", "B0 06 40", "B0 26 00", "B0 60 00", "B0 63 7F", "B0 62 7F", "B0 65 00", "B0 64 01"})},
        {"the program in the bank it was chosen in, then the bank selected since",
         hexList({"B0 00 01", "B0 20 00", "C0 05"}), hexList({"B0 00 02", "C0 09", "B0 00 03"}),
         hexList({"B0 00 02", "B0 20 00", "C0 09", "B0 00 03"})},
        {"reset all controllers becomes the values it reset, all notes off the note offs",
         hexList({"B0 01 0A", "B0 07 64", "90 3C 64", "E0 00 50"}), hexList({"B0 79 00", "B0 7B 00"}),
         hexList({"B0 01 00", "B0 0B 7F", "E0 00 40", "D0 00", "B0 63 7F", "B0 62 7F", "B0 65 7F", "B0 64 7F", "80 3C 00",
                  "B0 40 00", "B0 41 00", "B0 42 00", "B0 43 00"})},
        {"the poly pressure of a note that sounds, not of one that ended", hexList({"90 3C 64", "90 3E 64"}),
         hexList({"A0 3C 20", "A0 3E 10", "80 3E 00"}), hexList({"80 3E 00", "A0 3C 20"})},
        {"local control and a mode message after the note offs, only while no key on its channel is down",
         hexList({"90 3C 64"}), hexList({"B0 7E 01", "B0 7A 00", "B0 7C 00", "B1 7C 00", "91 3C 64"}),
         hexList({"80 3C 00", "B0 7A 00", "B0 7C 00", "B0 7E 01"})},
        {"a mode message after the pedal, so that what it ends the pedal holds", hexList({"90 3C 64"}),
         hexList({"B0 40 7F", "B0 7C 00"}), hexList({"B0 40 7F", "80 3C 00", "B0 7C 00"})},
        {"a coarse value sets its fine one to 0: that is not sent again", hexList({"B0 27 3C"}), hexList({"B0 07 5A"}),
         hexList({"B0 07 5A"})},
        {"neither system messages nor what is not a whole message", {}, hexList({"F8", "F0 7E 7F 06 01 F7", "B0 07", "90 3C"}), {}},
    };
    for (const RepairMessagesCase& each : cases) {
        SCOPED_TRACE(each.name);
        KTMIDICatchUp catchUp;
        for (const QByteArray& message : each.before)
            catchUp.handed(view(message));
        catchUp.hadEverything();
        for (const QByteArray& message : each.after)
            catchUp.handed(view(message));
        EXPECT_EQ(repairOf(catchUp), each.repair);
    }
}

// Random streams over two channels: what a reader had when it last had everything, then what it may
// have lost (no note struck in it: a repair plays none late). A reader that read all of it is left
// exactly as it was by the repair; one that read any part of it ends, once the pedals next go up,
// where a reader that lost nothing is (until then a note released before a lift it missed, or ended
// by an all sound off it missed, may ring on under a pedal).
TEST(RepairAfterALostQueue, LeavesAReaderThatHadItAsItWasAndOneThatMissedPartWhereItIsToBe)
{
    std::mt19937 random(20261215);
    const auto pick = [&](int count) { return int(random() % unsigned(count)); };
    const auto message = [&](bool strikes) -> QList<QByteArray> {
        const int channel = pick(2);
        const auto control = [&](int controller, int value) { return message3(0xB0 | channel, controller, value); };
        const int key = 60 + pick(8);
        switch (pick(strikes ? 24 : 21)) {
        case 0:
        case 1:
            return {message3(0x80 | channel, key, pick(128))};
        case 2:
            return {message3(0x90 | channel, key, 0)};
        case 3:
        case 4:
            return {control(64, pick(2) * 127)};
        case 5:
            return {control(66 + pick(4), pick(128))};
        case 6:
            return {control(QList<int>{1, 7, 10, 11, 33, 39}[pick(6)], pick(128))};
        case 7:
            return {control(pick(2) * 32, pick(3))};
        case 8:
            return {QByteArray{1, char(0xC0 | channel)} + char(pick(4))};
        case 9:
        case 10: {
            // A parameter's number whole, or the null one.
            const int kind = 101 - 2 * pick(2);
            const bool null = pick(4) == 0;
            return {control(kind, null ? 127 : pick(2)), control(kind - 1, null ? 127 : pick(2))};
        }
        case 11:
            return {control(pick(2) == 0 ? 6 : 38, pick(128))};
        case 12:
        case 13:
            return {control(96 + pick(2), pick(2))};
        case 14:
            return {message3(0xE0 | channel, pick(128), pick(128))};
        case 15:
            return {QByteArray{1, char(0xD0 | channel)} + char(pick(128))};
        case 16:
            return {message3(0xA0 | channel, key, pick(128))};
        case 17:
            return {control(120 + pick(8), pick(2) * 127)};
        case 18:
        case 19:
        case 20:
            return {control(7, pick(128))};
        default:
            return {message3(0x90 | channel, key, 1 + pick(127))};
        }
    };
    // Every parameter is set first: one only ever stepped cannot be repaired.
    QList<QByteArray> parametersSet;
    for (int channel = 0; channel < 2; ++channel)
        for (const int kind : {101, 99})
            for (int number = 0; number < 4; ++number)
                parametersSet += {message3(0xB0 | channel, kind, number / 2), message3(0xB0 | channel, kind - 1, number % 2),
                                  message3(0xB0 | channel, 6, 64), message3(0xB0 | channel, 38, 0)};
    const QList<QByteArray> pedalsUp{controlChange(64, 0, 0), controlChange(64, 0, 1), controlChange(66, 0, 0),
                                     controlChange(66, 0, 1)};

    for (int round = 0; round < 2000; ++round) {
        QList<QByteArray> before = parametersSet;
        for (int i = pick(30); i > 0; --i)
            before += message(true);
        QList<QByteArray> lost;
        for (int i = 1 + pick(30); i > 0; --i)
            lost += message(false);
        KTMIDICatchUp catchUp;
        for (const QByteArray& each : before)
            catchUp.handed(view(each));
        catchUp.hadEverything();
        for (const QByteArray& each : lost)
            catchUp.handed(view(each));
        const QList<QByteArray> repair = repairOf(catchUp);

        const auto shown = [](const QList<QByteArray>& messages) { return messages.toList().join(' ').toHex(' ').toStdString(); };
        const SynthesizerState steady = SynthesizerState::of(before + lost);
        const SynthesizerState hadAll = SynthesizerState::of(before + lost + repair);
        ASSERT_EQ(hadAll, steady) << "round " << round << ", had all / steady: " << hadAll.differences(steady).toStdString()
                                  << "\nlost: " << shown(lost) << "\nrepair: " << shown(repair);
        const qsizetype read = pick(int(lost.size()) + 1);
        const SynthesizerState missedPart = SynthesizerState::of(before + lost.mid(0, read) + repair + pedalsUp);
        const SynthesizerState steadyAfter = SynthesizerState::of(before + lost + pedalsUp);
        ASSERT_EQ(missedPart, steadyAfter) << "round " << round << ", read " << read << " of the lost part; repaired / steady: "
                                           << missedPart.differences(steadyAfter).toStdString() << "\nlost: " << shown(lost)
                                           << "\nrepair: " << shown(repair);
    }
}

// A repair goes as the state is when each message is handed: a newer value that reached the reader
// another way is not undone. What the reader never got repairs its channel again from the channel's
// start.
TEST(RepairAfterALostQueue, IsMadeAsItGoesAndGoesRoundAgainForWhatTheReaderMissedMeanwhile)
{
    KTMIDICatchUp catchUp;
    for (const char* message : {"B0 07 01", "B0 0A 02", "90 3C 64", "80 3C 00"})
        catchUp.handed(view(hex(message)));
    catchUp.lost();
    EXPECT_EQ(bytes(catchUp.front()), hex("B0 07 01"));
    catchUp.handed(view(hex("B0 07 05")));
    EXPECT_EQ(bytes(catchUp.front()), hex("B0 07 05"));
    catchUp.pop();
    catchUp.missed(view(hex("B0 07 06")));
    catchUp.handed(view(hex("90 3C 64")));
    QList<QByteArray> rest;
    while (!catchUp.empty()) {
        rest.append(bytes(catchUp.front()));
        catchUp.pop();
    }
    EXPECT_EQ(rest, hexList({"B0 07 06", "B0 0A 02"}));

    // Nothing to repair: the probe is a note off for a key that does not sound.
    catchUp.hadEverything();
    EXPECT_TRUE(catchUp.empty());
    EXPECT_EQ(bytes(catchUp.probe()), hex("80 00 00"));
    for (int key = 0; key < 3; ++key)
        catchUp.handed(view(QByteArray::fromHex(QByteArray("900") + char('0' + key) + "64")));
    EXPECT_EQ(bytes(catchUp.probe()), hex("80 03 00"));
}

}  // namespace
