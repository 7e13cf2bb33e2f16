#pragma once
// The kernel's sequencer toward one sender, for tests of the output that serves each reader on its
// own (KTMIDIBufferedOutput). Readers are ports of clients; a client has one input queue, which its
// ports share. A port may filter kinds of messages (declined). A message that finds the queue full is
// refused, counted (whoever sent it) and marks the queue: the kernel looks at the mark only when a
// read begins, and then throws the whole queue away. A client reads only when the test says so; a
// blocking one can be asleep in a read that began before its queue overflowed, and then wakes and
// copies out what was queued, and what comes while it copies. A kernel client that forwards has no
// queue: it passes each message on to the clients behind it (hardware ports and other such clients
// among them), and refuses when one of them refused, after the others took it; such clients that pass
// messages to each other in a loop pass each round until a hop limit of its own (kHops), and it lists
// the readers behind a client as often as they get each message. Another program can fill a client's
// queue. A hardware port (a wire) has a buffer of bytes that drains at the wire's speed as time
// passes, and drops, like the kernel, whatever does not fit, without a word; it holds each message in
// the bytes the kernel's encoder writes (running status, whoever wrote before); its driver may keep a
// buffer of its own, which takes bytes from it at once, so that its room shows less than waits. Time
// passes only as the output's timer runs, or as a test runs the clock (runUntil); the timer can be
// made to come late.

#include "KTMIDIBufferedOutput.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

class FakeSequencer : public KTMIDIBufferedOutput {
public:
    struct Client {
        std::size_t queueSize = 200;
        // Port and message; port -1: another program's.
        QList<std::pair<int, QByteArray>> queue;
        bool overflowMark = false;
        // Times its queue was thrown away.
        int overruns = 0;
        // A read began and has not ended: it takes what is queued, whatever the mark says.
        bool reading = false;
        // Per port: empty takes every kind of message.
        std::map<int, std::function<bool(const QByteArray&)>> takes;
        std::map<int, QList<QByteArray>> received;
        bool forwards = false;
        QList<int> behind;
        int handed = 0;
        // Messages refused to it, whoever sent them, and whether the system's list of those counts
        // shows it (another program's name can make it skip one).
        std::uint64_t refused = 0;
        bool listed = true;
        // A hardware port: what its buffer holds (port -1: another program's), each message with its
        // bytes on the wire, and the bytes of its first message still to go; what came out of the wire
        // (the output's messages), and what the buffer dropped.
        bool wire = false;
        std::size_t bufferBytes = 4096;
        std::int64_t microsPerByte = 320;
        struct Buffered {
            int port = -1;
            QByteArray message;
            std::size_t bytes = 0;
        };
        QList<Buffered> buffer;
        std::uint8_t runningStatus = 0;
        std::size_t buffered = 0;
        std::size_t headLeft = 0;
        std::int64_t headDoneAt = 0;
        QList<QByteArray> wireOut;
        std::uint64_t wireDropped = 0;
        std::uint64_t othersDropped = 0;
        // The most the buffer held right after the output handed it a message.
        std::size_t mostBuffered = 0;
        bool showsRoom = true;
        // Bytes the driver takes from the buffer at once into a buffer of its own ahead of the wire (a
        // serial port's driver keeps 32 KB): the room shows only what is left in the buffer.
        std::size_t driverBytes = 0;
        std::size_t inBuffer() const { return buffered - std::min(buffered, driverBytes); }
        // It says when its buffer has no room (a system that tells), instead of dropping in silence.
        bool refusesWhenFull = false;
        // Its last connection is going: the system closes its device and takes nothing for it (what
        // passes on to it is refused) until the connection is gone.
        bool closing = false;
        // How long the wire sat idle while the output held messages back, in all and how often.
        std::int64_t idleWhileWaitingUs = 0;
        int idlesWhileWaiting = 0;
    };

    static ReaderID readerOf(int client, int port = 0) { return ReaderID(client) << 8 | ReaderID(port); }

    QString name() const override { return QStringLiteral("fake"); }
    std::int32_t uniqueID() const override { return 0; }

    Client& subscribe(int client, int port = 0, std::size_t queueSize = 200);
    // A kernel client that passes what it gets on to these clients (which read it, not the output).
    Client& forwardTo(int client, QList<int> behind);
    // A client behind no one yet that passes what it gets on (behind another such client).
    void passesOnTo(int client, QList<int> behind);
    // Those behind clients that pass messages on change, as the sequencer announces, all in what the
    // output reads at once.
    void changeBehind(int client, QList<int> behind) { changeBehind({{client, std::move(behind)}}); }
    void changeBehind(std::initializer_list<std::pair<int, QList<int>>> changes);
    // A hardware port whose buffer holds bufferBytes and whose wire sends a byte every microsPerByte.
    Client& connectWire(int client, std::size_t bufferBytes = 4096, std::int64_t microsPerByte = 320);
    // A hardware port behind no one yet (behind a client that passes messages on).
    Client& makeWire(int client, std::size_t bufferBytes = 4096, std::int64_t microsPerByte = 320);
    // Another program writes to the hardware port now.
    void writeToWire(int client, const QByteArray& message);
    // Whether a hardware port's wire or its buffer holds anything now.
    bool wiresBusy() const;
    // The clock runs until then: wires send, and the output's timer runs when it is due.
    void runUntil(std::int64_t micros);
    void unsubscribe(int client, int port = 0) { removeReader(readerOf(client, port)); }
    QList<QByteArray>& received(int client, int port = 0) { return clients[client].received[port]; }

    // A read that begins now takes what is queued, or finds the mark and throws the queue away; then
    // the output's timer runs, when the output asked for it.
    void read(int client);
    // A blocking reader's read begins while its queue is empty, and sleeps: what comes meanwhile
    // it takes when it wakes, whatever the mark says.
    void sleepInRead(int client) { begin(client); }
    // The read under way copies out what is queued (at most count, while the output's timer runs
    // between), and ends once the queue is empty.
    void wake(int client);
    void copyOut(int client, int count);
    // As copyOut, but the read pauses just as it took its last event, before it looks for more: it
    // has not ended, even where the queue is empty, and the next copyOut takes what came meanwhile.
    void copyOutAndPause(int client, int count);
    // The read under way copies out all that is queued and ends, and the output's timer does not run:
    // as a reader does while the output does something else.
    void finishRead(int client) { take(client); }
    // A read that begins and ends now, while the output's timer runs by the clock (runUntil).
    void readNow(int client)
    {
        begin(client);
        take(client);
    }
    void readAll(int client);
    void retry();
    // A read as above, after which another program's message comes before the output's timer runs.
    void readBeforeAnotherProgram(int client);
    // Another program sends to the client until one of its messages is refused.
    void fill(int client);
    // The client makes its queue anew with another size: what it held goes, and its count of refused
    // messages begins again.
    void remake(int client, std::size_t queueSize);
    void play(const QByteArray& message, std::initializer_list<int> reading = {});
    // Plays messages given as hex ("B0 40 7F"); the readers listed read after each.
    void playHex(std::initializer_list<const char*> messages, std::initializer_list<int> reading);

    std::map<int, Client> clients;
    QList<QByteArray> sent;
    // Runs once, at the output's next hand: what happens between its look at a queue and its hand.
    std::function<void()> beforeNextHand;
    // Runs once, as the output next reads the counts of refused messages, which it does between its
    // looks at the queues and its hands: what a reader does meanwhile.
    std::function<void()> beforeNextCounts;
    bool retryAsked = false;
    bool needsAReader = false;
    // Whether the refused messages are counted where the output can read them.
    bool showsRefusals = true;
    std::int64_t clockUs = 0;
    // When the output's timer runs next, while retryAsked.
    std::int64_t retryAtUs = 0;
    // Every lateEvery-th time the output's timer is set, it comes lateUs late.
    int lateEvery = 0;
    std::int64_t lateUs = 0;

protected:
    Handed hand(ReaderID id, std::span<const std::uint8_t> message) override;
    QString refusal() const override { return needsAReader ? QStringLiteral("nobody reads it") : QStringLiteral("filtered"); }
    void waitForRoom(Progress progress) override;
    std::optional<Room> room(QueueID queue) override;
    void readersBehind(ReaderID forwarder, std::vector<Behind>& behind, bool onlyFull) override;
    bool readRefusals() override;
    std::optional<Refusals> refusals(QueueID queue) const override;
    std::int64_t microseconds() const override { return clockUs; }
    bool needsReader() const override { return needsAReader; }

private:
    // The sequencer passes an event on through at most this many clients (the kernel's limit is lower),
    // and says nothing to the sender of the copies a loop made meanwhile.
    static constexpr int kHops = 10;
    static Handed deliver(Client& client, int port, const QByteArray& message);
    // Passes a message on to the clients behind a forwarding one, which got it at hop: whether one of
    // them refused it.
    bool passOnBehind(const Client& forwarder, const QByteArray& message, int hop = 1);
    void begin(int client);
    void take(int client, int count = -1, bool endsWhenEmpty = true);
    // The wires send what they can until now.
    void sendOnWires();
    bool toWire(Client& wire, int port, const QByteArray& message);
    // The clients behind forwarder, on each path from the first one (path) within the hop limit, a loop
    // round included.
    void behindOf(const Client& forwarder, std::vector<Behind>& behind, bool onlyFull, std::vector<int>& path, bool& looped);

    // The counts as the output last read them.
    std::map<int, Refusals> counted_;
    // A message passed on met a hardware port whose device is closing.
    bool closingMet_ = false;
    int timersSet_ = 0;
};
