/*
 * Plays the sequencer for KTMIDIBufferedOutput's hooks over the clients map: hand() routes each
 * message by the client in the reader ID to a wire's byte buffer, through a forwarder's clients
 * behind, or into a queue. The output's timer requests land in retryAsked and retryAtUs, and the
 * test runs that timer through retry() after reads or through runUntil() by the clock. Wires drain
 * lazily, as sendOnWires() catches each up to clockUs before a buffer is looked at or changed.
 * Refusal counts reach the output only through the snapshot readRefusals() takes.
 */
#include "FakeSequencer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using velmora::test::bytes;
using velmora::test::hex;
using velmora::test::view;

FakeSequencer::Client& FakeSequencer::subscribe(int client, int port, std::size_t queueSize)
{
    // operator[] keeps whatever an earlier call set on the client, forwarding included; only the
    // queue size is set here.
    Client& added = clients[client];
    added.queueSize = queueSize;
    addReader(readerOf(client, port), QueueID(client), added.forwards ? Kind::forwarding : Kind::queued);
    return added;
}

FakeSequencer::Client& FakeSequencer::forwardTo(int client, QList<int> behind)
{
    // This comes before subscribe(), which picks the reader's kind from the forwards flag.
    passesOnTo(client, std::move(behind));
    return subscribe(client);
}

void FakeSequencer::passesOnTo(int client, QList<int> behind)
{
    clients[client].forwards = true;
    clients[client].behind = std::move(behind);
}

void FakeSequencer::changeBehind(std::initializer_list<std::pair<int, QList<int>>> changes)
{
    for (const auto& [client, behind] : changes)
        clients[client].behind = behind;
    refreshBehind();
}

void FakeSequencer::read(int client)
{
    // begin() is the only place a pending mark throws the queue away; wake() and copyOut() skip
    // it.
    begin(client);
    take(client);
    retry();
}

void FakeSequencer::wake(int client)
{
    take(client);
    retry();
}

void FakeSequencer::copyOut(int client, int count)
{
    take(client, count);
    retry();
}

void FakeSequencer::copyOutAndPause(int client, int count)
{
    take(client, count, false);
    retry();
}

FakeSequencer::Client& FakeSequencer::connectWire(int client, std::size_t bufferBytes, std::int64_t microsPerByte)
{
    Client& wire = makeWire(client, bufferBytes, microsPerByte);
    addReader(readerOf(client), QueueID(client), Kind::wire);
    return wire;
}

FakeSequencer::Client& FakeSequencer::makeWire(int client, std::size_t bufferBytes, std::int64_t microsPerByte)
{
    Client& wire = clients[client];
    wire.wire = true;
    wire.queueSize = 0;
    wire.bufferBytes = bufferBytes;
    wire.microsPerByte = microsPerByte;
    return wire;
}

bool FakeSequencer::wiresBusy() const
{
    // buffered includes what a driver took, so a wire stays busy until its last byte is out.
    return std::any_of(clients.begin(), clients.end(), [](const auto& each) { return each.second.buffered > 0; });
}

void FakeSequencer::writeToWire(int client, const QByteArray& message)
{
    // The wire is caught up first so the fit check sees its room at clockUs; port -1 keeps the
    // message out of wireOut and out of the idle count.
    sendOnWires();
    Client& wire = clients[client];
    if (!toWire(wire, -1, message))
        ++wire.othersDropped;
}

void FakeSequencer::runUntil(std::int64_t micros)
{
    // The clock steps to the earlier of the target and a pending timer, and never goes back: with
    // clock 0, retryAtUs 3000 and target 10000, it steps to 3000, drains the wires, runs the
    // timer, then goes on to the next request or to 10000.
    while (clockUs < micros) {
        clockUs = retryAsked ? std::min(micros, std::max(clockUs, retryAtUs)) : micros;
        sendOnWires();
        if (retryAsked && clockUs >= retryAtUs) {
            retryAsked = false;
            drainWaiting();
        }
    }
}

void FakeSequencer::waitForRoom(Progress progress)
{
    const std::optional<std::int64_t> wire = dueInMs();
    // Unpaced waits last at most 1 ms: with dueInMs() at 4 and the clock at 5000, paced sets 9000
    // and unpaced sets 6000.
    const std::int64_t ms = progress == Progress::paced ? wire.value_or(1) : std::min<std::int64_t>(1, wire.value_or(1));
    // A look planned sooner stays.
    const std::int64_t late = lateEvery > 0 && ++timersSet_ % lateEvery == 0 ? lateUs : 0;
    const std::int64_t at = clockUs + ms * 1000 + late;
    retryAtUs = retryAsked ? std::min(retryAtUs, at) : at;
    retryAsked = true;
}

bool FakeSequencer::toWire(Client& wire, int port, const QByteArray& message)
{
    // The kernel's encoder leaves out a channel message's status byte when it is the one before's,
    // whoever wrote that; any other status ends that.
    const auto status = std::uint8_t(message[0]);
    const std::size_t bytes = std::size_t(message.size()) - (status < 0xF0 && status == wire.runningStatus ? 1 : 0);
    // inBuffer() leaves out what a driver took, so those bytes do not count against the room.
    if (wire.inBuffer() + bytes > wire.bufferBytes) {
        // It drops the event, and starts its next one with a status byte.
        wire.runningStatus = 0;
        return false;
    }
    wire.runningStatus = status;
    if (wire.buffer.isEmpty()) {
        wire.headLeft = bytes;
        // Idle since its last byte went, while the output held messages back; it starts on this now.
        if (port >= 0 && clockUs > wire.headDoneAt && waitingCount() > 0) {
            wire.idleWhileWaitingUs += clockUs - wire.headDoneAt;
            ++wire.idlesWhileWaiting;
        }
        wire.headDoneAt = std::max(wire.headDoneAt, clockUs);
    }
    wire.buffer.append({port, message, bytes});
    wire.buffered += bytes;
    return true;
}

void FakeSequencer::sendOnWires()
{
    for (auto& [number, wire] : clients) {
        if (!wire.wire)
            continue;
        // headDoneAt: when its last byte went, or goes.
        while (wire.buffered > 0 && wire.headDoneAt + wire.microsPerByte <= clockUs) {
            // With 320 µs a byte, a 3-byte head starting at 0 and the clock at 1000, the bytes end
            // at 320, 640 and 960, and the message goes out.
            wire.headDoneAt += wire.microsPerByte;
            --wire.buffered;
            if (--wire.headLeft > 0)
                continue;
            const Client::Buffered sent = wire.buffer.takeFirst();
            if (sent.port >= 0)
                wire.wireOut.append(sent.message);
            // The next message starts where this one ended, so queued messages go out back to
            // back.
            wire.headLeft = wire.buffer.isEmpty() ? 0 : wire.buffer.first().bytes;
        }
    }
}

void FakeSequencer::readAll(int client)
{
    // At most 1000 reads, each running the timer once, so an output that keeps asking cannot loop
    // forever.
    for (int turn = 0; turn < 1000 && (!clients[client].queue.isEmpty() || retryAsked); ++turn)
        read(client);
}

void FakeSequencer::retry()
{
    // Cleared before drainWaiting(), so a timer it asks for again waits for the next call.
    if (!std::exchange(retryAsked, false))
        return;
    clockUs += kRefusalsEveryMs * 1000;
    sendOnWires();
    drainWaiting();
}

void FakeSequencer::readBeforeAnotherProgram(int client)
{
    begin(client);
    take(client);
    // Queued after the read ended, so the timer finds the queue not empty; take() later drops it
    // as another program's.
    clients[client].queue.append({-1, hex("F8")});
    retry();
}

void FakeSequencer::fill(int client)
{
    Client& filled = clients[client];
    // The queue is padded to its size and the next message is refused, hence the mark and one more
    // refusal.
    while (filled.queue.size() < qsizetype(filled.queueSize))
        filled.queue.append({-1, hex("F8")});
    filled.overflowMark = true;
    ++filled.refused;
}

void FakeSequencer::remake(int client, std::size_t queueSize)
{
    Client& made = clients[client];
    made.queueSize = queueSize;
    made.queue.clear();
    made.overflowMark = false;
    made.refused = 0;
    ++made.overruns;
}

void FakeSequencer::play(const QByteArray& message, std::initializer_list<int> reading)
{
    const KTMIDIResult result = send(view(message));
    EXPECT_TRUE(result) << result.errorDescription().toStdString();
    sent.append(message);
    for (const int client : reading)
        read(client);
}

void FakeSequencer::playHex(std::initializer_list<const char*> messages, std::initializer_list<int> reading)
{
    for (const char* message : messages)
        play(hex(message), reading);
}

KTMIDIBufferedOutput::Handed FakeSequencer::hand(ReaderID id, std::span<const std::uint8_t> message)
{
    // Cleared before the call, so it runs once and may set a hook for the next hand.
    if (beforeNextHand)
        std::exchange(beforeNextHand, nullptr)();
    const int client = int(id >> 8);
    const int port = int(id & 0xFF);
    Client& to = clients[client];
    ++to.handed;
    const QByteArray handed = bytes(message);
    if (to.wire) {
        if (to.closing)
            return Handed::closing;
        // The kernel's bridge says nothing of what its buffer has no room for.
        sendOnWires();
        // A buffer without room refuses only with refusesWhenFull; otherwise the drop is counted
        // and the hand reports taken.
        if (toWire(to, port, handed)) {
            to.mostBuffered = std::max(to.mostBuffered, to.buffered);
        } else if (to.refusesWhenFull) {
            return Handed::overflowed;
        } else {
            ++to.wireDropped;
        }
        return Handed::taken;
    }
    if (to.forwards) {
        // Reset on each hand so only this message's pass can set it; a refusal outranks a closing
        // wire.
        closingMet_ = false;
        const bool refused = passOnBehind(to, handed);
        return refused ? Handed::overflowed : closingMet_ ? Handed::closing : Handed::taken;
    }
    // operator[] adds an empty filter for a port without one, and an empty filter takes
    // everything.
    if (to.takes[port] && !to.takes[port](handed))
        return Handed::declined;
    return deliver(to, port, handed);
}

std::optional<KTMIDIBufferedOutput::Room> FakeSequencer::room(QueueID queue)
{
    const Client& client = clients[int(queue)];
    if (client.wire)
        return client.showsRoom ? std::optional<Room>(Room{client.bufferBytes - client.inBuffer(), client.bufferBytes})
                                : std::nullopt;
    if (client.forwards)
        return std::nullopt;
    // min() keeps a queue that another program pushed past its size at 0 free slots, not a wrapped
    // size_t.
    return Room{client.queueSize - std::min(client.queueSize, std::size_t(client.queue.size())), client.queueSize};
}

bool FakeSequencer::passOnBehind(const Client& forwarder, const QByteArray& message, int hop)
{
    bool refused = false;
    for (const int each : forwarder.behind) {
        Client& behind = clients[each];
        // A wire's buffer drops what does not fit, without a word.
        if (behind.wire && behind.closing) {
            closingMet_ = true;
        } else if (behind.wire) {
            sendOnWires();
            if (toWire(behind, 0, message))
                behind.mostBuffered = std::max(behind.mostBuffered, behind.buffered);
            else
                ++behind.wireDropped;
        } else if (behind.forwards) {
            // From hop 1, forwarders reached at hops 2 to 9 pass the message on and those reached
            // at 10 get nothing, so a loop of two clients bounces until then; the call sits left
            // of || so it always runs.
            if (hop + 1 < kHops)
                refused = passOnBehind(behind, message, hop + 1) || refused;
        } else {
            // The delivery is left of || too, so a full queue refuses while the clients after it
            // still get the message.
            refused = deliver(behind, 0, message) == Handed::overflowed || refused;
        }
    }
    return refused;
}

void FakeSequencer::readersBehind(ReaderID forwarder, std::vector<Behind>& behind, bool onlyFull)
{
    behind.clear();
    std::vector<int> path{int(forwarder >> 8)};
    bool looped = false;
    behindOf(clients[path.front()], behind, onlyFull, path, looped);
    for (Behind& each : behind)
        each.looped = looped;
}

void FakeSequencer::behindOf(const Client& forwarder, std::vector<Behind>& behind, bool onlyFull, std::vector<int>& path, bool& looped)
{
    // As passOnBehind() passes a message on: the forwarding reader got it at hop 1.
    const int hop = int(path.size());
    for (const int each : forwarder.behind) {
        const Client& client = clients[each];
        if (client.forwards) {
            // Checked before the hop limit, so a loop shows even where the walk stops.
            looped = looped || std::find(path.begin(), path.end(), each) != path.end();
            if (hop + 1 < kHops) {
                path.push_back(each);
                behindOf(client, behind, onlyFull, path, looped);
                path.pop_back();
            }
            continue;
        }
        // onlyFull lists only queues at or over their size, and never wires.
        if (onlyFull && (client.wire || client.queue.size() < qsizetype(client.queueSize)))
            continue;
        const auto known = std::find_if(behind.begin(), behind.end(), [&](const Behind& listed) { return listed.reader == readerOf(each); });
        if (known != behind.end())
            ++known->paths;
        else
            behind.push_back({readerOf(each), QueueID(each), client.wire});
    }
}

bool FakeSequencer::readRefusals()
{
    if (beforeNextCounts)
        std::exchange(beforeNextCounts, nullptr)();
    // refusals() serves only this snapshot, so later refusals stay unseen until the next call.
    counted_.clear();
    for (const auto& [number, client] : clients)
        if (!client.forwards && !client.wire && client.listed)
            counted_[number] = {std::uint32_t(client.refused), client.queueSize};
    return showsRefusals;
}

std::optional<KTMIDIBufferedOutput::Refusals> FakeSequencer::refusals(QueueID queue) const
{
    const auto found = counted_.find(int(queue));
    return found == counted_.end() ? std::nullopt : std::optional<Refusals>(found->second);
}

KTMIDIBufferedOutput::Handed FakeSequencer::deliver(Client& client, int port, const QByteArray& message)
{
    // A refused message is not queued, and the mark waits for the next begin(); a queueSize of 0
    // refuses everything.
    if (client.queue.size() >= qsizetype(client.queueSize)) {
        client.overflowMark = true;
        ++client.refused;
        return Handed::overflowed;
    }
    client.queue.append({port, message});
    return Handed::taken;
}

void FakeSequencer::begin(int client)
{
    Client& reading = clients[client];
    reading.reading = true;
    // The mark is looked at only here, so a read already under way never sees it.
    if (reading.overflowMark) {
        reading.queue.clear();
        reading.overflowMark = false;
        ++reading.overruns;
    }
}

void FakeSequencer::take(int client, int count, bool endsWhenEmpty)
{
    Client& reading = clients[client];
    // A count of -1 never reaches 0 counting down, so it takes everything.
    while (!reading.queue.isEmpty() && count-- != 0) {
        const auto [port, message] = reading.queue.takeFirst();
        if (port >= 0)
            reading.received[port].append(message);
    }
    // A read ends once it finds the queue empty.
    if (reading.queue.isEmpty() && endsWhenEmpty)
        reading.reading = false;
}
