#include "KTMIDIBufferedOutput.h"

#include "KTLog.h"
#include "KTMIDICatchUp.h"
#include "KTMIDIStatusBytes.h"
#include "KTMIDIWaitingMessages.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

using namespace KTMIDIStatusBytes;

KTMIDIResult dropped()
{
    static const QString text = QStringLiteral("no place is left for messages waiting for the MIDI system; message dropped");
    return KTMIDIResult::failure(KTMIDIResult::Code::sendDropped, text);
}

// A waiting message's tag: its number, and in the lowest bit whether it is reported when it goes out
// (no reader took it at once).
constexpr std::uint64_t kReportLater = 1;

constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// A repair behind a forwarding reader leaves this part of the queue's room free: what the
// forwarding reader passes on meanwhile goes into the same queue, and would overflow a full one.
constexpr std::size_t kBehindReserve = 4;

KTMIDIResult tooLargeForAWire()
{
    static const QString text = QStringLiteral(
        "a system exclusive message whose copies on a hardware MIDI port (one a path to it) are larger than its whole buffer "
        "cannot go out to it");
    return KTMIDIResult::failure(KTMIDIResult::Code::sendFailed, text);
}

}  // namespace

struct KTMIDIOutputQueue {
    using QueueID = std::uint32_t;
    using Kind = KTMIDIOutputReader::Kind;
    using Refusals = KTMIDIBufferedOutput::Refusals;
    using Room = KTMIDIBufferedOutput::Room;

    enum class Phase {
        normal,
        // The system threw the queue away: its readers are repaired once they plainly read.
        lost,
        // A probe went (one message whose repeat does no harm): the repair goes once a read took it.
        probing,
    };

    QueueID id = 0;
    Kind kind = Kind::plain;
    Phase phase = Phase::normal;
    // Room counted down since the system was last asked.
    std::size_t counted = 0;
    // What the system last said: the room then, and the queue's size; and how much went in since,
    // so that a full queue tells whether others filled it.
    bool asked = false;
    std::size_t askedFree = 0;
    std::size_t size = 0;
    std::size_t handedSinceAsk = 0;
    // Overflows seen, to tell whether one came while handing.
    std::uint64_t overflows = 0;
    // While lost or probing: its room at the last look, less what went in since. Only a read raises
    // it; another program's messages lower it.
    std::size_t lastFree = 0;
    // While lost: a look found that the reader read since, and looks in a row since found no more
    // room than the one before.
    bool readSinceLoss = false;
    unsigned int stillLooks = 0;
    // While probing: the probe went in behind messages the reader had not read yet. A read that began
    // before the loss and paused as it copied those out may go on and take the probe too.
    bool probeBehind = false;
    // While lost: the probe that goes next follows one that went in behind unread messages.
    bool secondProbe = false;
    // It holds messages of this output not yet known to be read (and nothing thrown away).
    bool unconfirmed = false;
    // Its room at the last look while unconfirmed, to tell whether its reader moved since.
    std::optional<std::size_t> confirmFree;
    // The system's count of events refused to it, as last listed, and this output's refusals since;
    // whether the last read listed it (where it did not, the queue is watched as where the system
    // keeps no count).
    std::optional<Refusals> refusals;
    std::uint64_t ownRefusals = 0;
    bool refusalsKnown = false;
    // What the look of the current drain found.
    bool looking = false;
    std::optional<Room> now;
    // A hardware port: whether a message too large for its buffer was said.
    bool tooLargeSaid = false;
};

namespace {

// Whether a message sent now to a subscribed reader waits behind others, or for its repair.
bool holdsBack(const KTMIDIOutputReader& reader)
{
    // A forwarding reader passes each message on at once, but waits for the wires behind it.
    if (reader.kind == KTMIDIOutputReader::Kind::forwarding)
        return reader.lineWaits();
    return reader.queue->phase != KTMIDIOutputQueue::Phase::normal || reader.lineWaits()
        || (reader.catchUp && !reader.catchUp->empty());
}

}  // namespace

KTMIDIBufferedOutput::KTMIDIBufferedOutput()
{
    readers_.reserve(kMaxWaitingReaders);
    behind_.reserve(kMaxWaitingReaders);
    unfollowed_.reserve(kMaxWaitingReaders);
}

KTMIDIBufferedOutput::~KTMIDIBufferedOutput() = default;

QString KTMIDIBufferedOutput::readerName(ReaderID reader) const
{
    return QString::number(reader);
}

std::int64_t KTMIDIBufferedOutput::microseconds() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void KTMIDIBufferedOutput::plan(Progress progress)
{
    planned_ = true;
    // A drain for a wire is to come then at the latest: how late it comes is kept.
    if (const std::optional<std::int64_t> ms = wireDueInMs())
        pacer_.planned(microseconds() + *ms * 1000);
    waitForRoom(progress);
}

KTMIDIBufferedOutput::Reader* KTMIDIBufferedOutput::find(ReaderID reader) const
{
    const auto found = std::find_if(readers_.begin(), readers_.end(), [&](const auto& each) { return each->id == reader; });
    return found == readers_.end() ? nullptr : found->get();
}

bool KTMIDIBufferedOutput::hasReader(ReaderID reader) const
{
    const Reader* found = find(reader);
    return found && found->subscribed;
}

std::size_t KTMIDIBufferedOutput::readerCount() const
{
    return std::count_if(readers_.begin(), readers_.end(), [](const auto& each) { return each->subscribed; });
}

KTMIDIBufferedOutput::Queue& KTMIDIBufferedOutput::queueOf(QueueID id, Kind kind)
{
    const auto shared = std::find_if(queues_.begin(), queues_.end(), [&](const auto& each) { return each->id == id; });
    if (shared != queues_.end())
        return **shared;
    queues_.push_back(std::make_unique<Queue>());
    Queue& made = *queues_.back();
    made.id = id;
    made.kind = kind;
    // Its count from now on: a loss before its first look is a rise too.
    if (kind == Kind::queued)
        readRefusalsIfDue(true);
    return made;
}

void KTMIDIBufferedOutput::addReader(ReaderID reader, QueueID queue, Kind kind)
{
    Reader* known = find(reader);
    if (known && known->subscribed)
        return;
    // Known behind a forwarding reader, or kept while no path reached it: the same reader, with its
    // line and state, has a path of its own now. Another kind at its name is another reader.
    if (known && known->queue->kind != kind) {
        dropReader(reader);
        known = nullptr;
    }
    if (!known) {
        auto added = std::make_unique<Reader>();
        added->id = reader;
        added->kind = kind;
        added->queue = &queueOf(queue, kind);
        if (kind != Kind::plain)
            added->catchUp = std::make_unique<KTMIDICatchUp>();
        // A forwarding reader's paths join at what it passed on: nothing before it came.
        if (kind == Kind::forwarding)
            added->passed = sent_;
        readers_.push_back(std::move(added));
        known = readers_.back().get();
    }
    known->subscribed = true;
    known->directJoined = sent_;
    const auto lined = std::count_if(readers_.begin(), readers_.end(), [](const auto& each) { return each->lined; });
    if (static_cast<std::size_t>(lined) < kMaxWaitingReaders) {
        giveLine(*known);
    } else {
        qCWarning(lcMidi).noquote() << QStringLiteral("MIDI output \"%1\": more than %2 programs read it; \"%3\" gets only what "
                                                      "it takes at once, and the state it missed once it has room, until one of them goes")
                                           .arg(name())
                                           .arg(kMaxWaitingReaders)
                                           .arg(readerName(reader));
    }
    if (kind != Kind::plain)
        refreshBehind();
}

void KTMIDIBufferedOutput::refreshBehind()
{
    routes_.refresh();
    feedWires();
    // One not followed that went, or is followed now, is named again should it be refused a place again.
    std::erase_if(unfollowed_, [&](ReaderID each) { return find(each) || !routes_.paths().isListed(each); });
}

void KTMIDIBufferedOutput::feedWires()
{
    for (const auto& each : readers_)
        if (each->queue->kind == Kind::wire) {
            routes_.paths().feeders(each->id, feeders_);
            pacer_.feed(each->id, feeders_);
        }
    pacer_.keepOnly([&](ReaderID wire) {
        const Reader* reader = find(wire);
        return reader && reader->queue->kind == Kind::wire;
    });
}

KTMIDIBufferedOutput::Reader* KTMIDIBufferedOutput::follow(Reader& forwarder, const Behind& behind, bool takesState)
{
    if (!forwarder.catchUp)
        return nullptr;
    const auto followed = std::count_if(readers_.begin(), readers_.end(), [](const auto& each) { return !each->subscribed; });
    if (static_cast<std::size_t>(followed) >= kMaxWaitingReaders) {
        if (std::find(unfollowed_.begin(), unfollowed_.end(), behind.reader) == unfollowed_.end()) {
            unfollowed_.push_back(behind.reader);
            qCWarning(lcMidi).noquote()
                << QStringLiteral("MIDI output \"%1\": more than %2 programs read it through \"%3\"; \"%4\" is not followed, and "
                                  "what it loses when its queue overflows is not brought back, until one of them goes")
                       .arg(name())
                       .arg(kMaxWaitingReaders)
                       .arg(readerName(forwarder.id), readerName(behind.reader));
        }
        return nullptr;
    }
    auto reader = std::make_unique<Reader>();
    reader->id = behind.reader;
    reader->via = &forwarder;
    routes_.paths().follow(behind.reader, forwarder.id, forwarder.passed);
    reader->kind = behind.wire ? Kind::wire : Kind::queued;
    reader->queue = &queueOf(behind.queue, reader->kind);
    reader->catchUp = std::make_unique<KTMIDICatchUp>();
    if (takesState)
        reader->catchUp->takeState(*forwarder.catchUp);
    Reader& added = *reader;
    readers_.push_back(std::move(reader));
    behindFollowed(added.id);
    return &added;
}

void KTMIDIBufferedOutput::giveLine(Reader& reader)
{
    reader.lined = true;
    if (!reader.waiting)
        reader.waiting = Reader::lineFor(reader.kind);
}

void KTMIDIBufferedOutput::dropReader(ReaderID reader)
{
    const auto gone = std::find_if(readers_.begin(), readers_.end(), [&](const auto& each) { return each->id == reader; });
    if (gone == readers_.end())
        return;
    const bool followed = !(*gone)->subscribed;
    Queue* queue = (*gone)->queue;
    Reader* const address = gone->get();
    readers_.erase(gone);
    for (const auto& each : readers_)
        if (each->via == address)
            each->via = nullptr;
    if (std::none_of(readers_.begin(), readers_.end(), [&](const auto& each) { return each->queue == queue; }))
        std::erase_if(queues_, [&](const auto& each) { return each.get() == queue; });
    routes_.paths().forget(reader);
    if (followed)
        behindDone(reader);
}

void KTMIDIBufferedOutput::passLineOn()
{
    // The line goes to the reader that waited longest for one. Its state was kept all along: what it
    // took and may still lose, and what it missed, is repaired as before.
    const auto lined = std::count_if(readers_.begin(), readers_.end(), [](const auto& each) { return each->lined; });
    if (static_cast<std::size_t>(lined) >= kMaxWaitingReaders)
        return;
    const auto next =
        std::find_if(readers_.begin(), readers_.end(), [](const auto& each) { return !each->lined && each->subscribed; });
    if (next == readers_.end())
        return;
    giveLine(**next);
    qCDebug(lcMidi).noquote()
        << QStringLiteral("MIDI output \"%1\": \"%2\" now has a line of its own").arg(name(), readerName((*next)->id));
}

void KTMIDIBufferedOutput::removeReader(ReaderID reader)
{
    Reader* gone = find(reader);
    if (!gone || !gone->subscribed)
        return;
    const Kind kind = gone->queue->kind;
    if (kind == Kind::plain || kind == Kind::forwarding) {
        forgetReader(reader);
        return;
    }
    // Its direct path went: it stays while another path reaches it, or is kept for a while.
    gone->subscribed = false;
    gone->lined = false;
    refreshBehind();
    passLineOn();
}

void KTMIDIBufferedOutput::forgetReader(ReaderID reader)
{
    Reader* gone = find(reader);
    if (!gone)
        return;
    // Those behind a forwarding reader are reached through another that lists them, with what it held
    // back for them, or kept for a while.
    if (gone->queue->kind == Kind::forwarding) {
        gone->leaving = true;
        refreshBehind();
    }
    dropReader(reader);
    // A port of its that a forwarding reader reaches too is fed from now on by that one alone.
    refreshBehind();
    passLineOn();
}

bool KTMIDIBufferedOutput::hasWaiting() const
{
    return std::any_of(queues_.begin(), queues_.end(), [](const auto& each) { return each->phase != Queue::Phase::normal; })
        || std::any_of(readers_.begin(), readers_.end(), [](const auto& each) { return each->backlog(); });
}

std::size_t KTMIDIBufferedOutput::waitingCount() const
{
    std::size_t count = 0;
    for (const auto& reader : readers_)
        if (reader->reached())
            count += (reader->waiting ? reader->waiting->size() : 0) + (reader->catchUp ? reader->catchUp->size() : 0);
    return count;
}

void KTMIDIBufferedOutput::took(Reader& reader, std::span<const std::uint8_t> message, std::uint64_t number)
{
    reader.passed = std::max(reader.passed, number);
    if (reader.catchUp)
        reader.catchUp->handed(message);
}

bool KTMIDIBufferedOutput::keep(Reader& reader, std::span<const std::uint8_t> message, std::uint64_t tag)
{
    if (reader.waiting)
        return reader.waiting->push(message, tag) != KTMIDIWaitingMessages::Taken::dropped;
    // Without a line: the message itself is dropped, what it changes is repaired once it has room.
    ++reader.droppedWithoutLine;
    if (!reader.catchUp)
        return false;
    // A wire loses nothing it was handed: unless a repair is under way, it had everything until now.
    if (reader.queue->kind == Kind::wire && reader.catchUp->empty())
        reader.catchUp->hadEverything();
    reader.catchUp->missed(message);
    return false;
}

bool KTMIDIBufferedOutput::reachedBehind(Reader& reader)
{
    if (reader.queue->kind == Kind::queued)
        unread(*reader.queue);
    return reader.queue->phase == Queue::Phase::normal;
}

void KTMIDIBufferedOutput::unread(Queue& queue)
{
    if (queue.unconfirmed)
        return;
    queue.unconfirmed = true;
    queue.confirmFree.reset();
    // Nothing else may look at it again: it is looked at once its reader had time to read.
    if (counts_ != Counts::none && !planned_)
        plan(Progress::unread);
}

bool KTMIDIBufferedOutput::readRefusalsIfDue(bool now)
{
    if (counts_ == Counts::none)
        return false;
    const std::int64_t at = milliseconds();
    if (!now && countsReadAt_ && at - *countsReadAt_ < kRefusalsEveryMs)
        return false;
    if (!readRefusals()) {
        // Counts known before or not: from now on every queue is watched as where there are none.
        counts_ = Counts::none;
        for (const auto& queue : queues_)
            queue->refusalsKnown = false;
        return false;
    }
    counts_ = Counts::kept;
    countsReadAt_ = at;
    for (std::size_t i = 0; i < queues_.size(); ++i) {
        Queue& queue = *queues_[i];
        if (queue.kind != Kind::queued)
            continue;
        const std::optional<Refusals> count = refusals(queue.id);
        if (!count) {
            // The queue went, or another program's name made the list skip it: its last count stays,
            // to be compared once it is listed again, and this output's refusals meanwhile with it.
            if (queue.refusalsKnown && !unlistedLogged_ && room(queue.id)) {
                unlistedLogged_ = true;
                const auto reader = std::find_if(readers_.begin(), readers_.end(), [&](const auto& each) { return each->queue == &queue; });
                qCWarning(lcMidi).noquote()
                    << QStringLiteral("MIDI output \"%1\": the MIDI system's count of the events it refused to %2 was missing "
                                      "from its list (another program's name can look like lines of the list); an overflow "
                                      "of that queue is seen as where there is no count until the list holds it again")
                           .arg(name(), reader == readers_.end() ? QString::number(queue.id) : readerName((*reader)->id));
            }
            queue.refusalsKnown = false;
            continue;
        }
        // More than this output's own refusals since: others' were refused too. Fewer (modulo 2^32,
        // a rise past any this output can have had), or counted for another size: the queue was made
        // anew, and what it held went with the old one.
        const std::uint32_t rise = queue.refusals ? count->count - queue.refusals->count : 0;
        const bool lost = queue.refusals && (count->queueSize != queue.refusals->queueSize || rise > queue.ownRefusals);
        queue.refusalsKnown = true;
        queue.refusals = count;
        queue.ownRefusals = 0;
        if (lost)
            overflowed(queue, Cause::counted);
    }
    return true;
}

void KTMIDIBufferedOutput::looked(Queue& queue, const Room& room, bool counts)
{
    // Everything handed to its readers was read, and nothing was thrown away unseen: a repair from now
    // on covers only what comes later. Not while one is under way: it still holds what it covers. An
    // overflow another program caused and the reader read away leaves the queue empty too: where the
    // system counts refused events, only once the count read after this look did not rise; and not
    // while a read missed the count of a queue that had one, as a rise meanwhile is seen only once a
    // read lists it again, and is repaired then from where the reader last had everything.
    const bool countMissing = counts_ == Counts::kept && queue.refusals && !queue.refusalsKnown;
    if (!room.empty() || queue.phase != Queue::Phase::normal || (queue.refusalsKnown && !counts) || countMissing)
        return;
    bool all = true;
    for (const auto& reader : readers_) {
        if (reader->queue != &queue || !reader->catchUp)
            continue;
        // Paths that reached it side by side may have left older values after newer ones: what changed
        // since stays to be repaired once one of them goes.
        if (reader->catchUp->empty() && !reader->keepsChanges())
            reader->catchUp->hadEverything();
        else
            all = false;
    }
    if (all)
        queue.unconfirmed = false;
}

void KTMIDIBufferedOutput::counted(Queue& queue, const std::optional<Room>& room, std::size_t handed)
{
    if (!room) {
        queue.counted = 0;
        queue.asked = false;
        return;
    }
    queue.asked = true;
    queue.askedFree = room->free;
    queue.size = room->size;
    queue.counted = room->free > handed ? room->free - handed : 0;
    queue.handedSinceAsk = handed;
}

bool KTMIDIBufferedOutput::hasRoom(Queue& queue, std::size_t messageCost)
{
    if (queue.counted >= messageCost)
        return true;
    const std::optional<Room> now = room(queue.id);
    // Not known (the queue just went): the hand itself tells.
    if (!now) {
        counted(queue, now, 0);
        return true;
    }
    // The counts are read on the drain's timer, never on a send: seen empty here, the queue is known
    // to have had everything only where the system keeps no count.
    looked(queue, *now, false);
    // Without a count: full, and not of what this output put in since it last asked, others filled
    // it, and one of them may have been refused, which throws the queue away at the reader's next read.
    const bool othersFilled = !queue.refusalsKnown && queue.asked && now->free == 0 && queue.askedFree > queue.handedSinceAsk;
    counted(queue, now, 0);
    if (othersFilled) {
        overflowed(queue, Cause::suspected);
        return false;
    }
    return queue.counted >= messageCost;
}

KTMIDIBufferedOutput::Handed KTMIDIBufferedOutput::handTo(Reader& reader, std::span<const std::uint8_t> message)
{
    const Handed handed = hand(reader.id, message);
    // A wire keeps what it held: what the system refused it (its buffer full, or its device closing as
    // its last connection goes) waits, and goes again, or to it once a path reaches it again.
    return (handed == Handed::overflowed || handed == Handed::closing) && reader.kind == Kind::wire ? Handed::full : handed;
}

KTMIDIBufferedOutput::Handed KTMIDIBufferedOutput::passOn(Reader& forwarder, std::span<const std::uint8_t> message,
                                                          std::uint64_t number)
{
    const Handed handed = hand(forwarder.id, message);
    if (handed != Handed::taken && handed != Handed::overflowed && handed != Handed::closing)
        return handed;
    forwarder.passed = number;
    // Its state first: a reader behind it found full and not yet followed takes all of it.
    if (forwarder.catchUp)
        forwarder.catchUp->handed(message);
    routes_.forwarded(forwarder, message, number);
    if (handed == Handed::overflowed)
        overflowedBehind(forwarder);
    // Which hardware port behind it is closing the system does not say: each keeps the message, to
    // go to it directly first (the one closing gets it once a path reaches it again; another gets
    // it twice, once a path as it were).
    if (handed == Handed::closing)
        routes_.missedBehind(forwarder, message, number << 1);
    return Handed::taken;
}

bool KTMIDIBufferedOutput::paced(const Reader& reader) const
{
    // A forwarding reader without a line (past kMaxWaitingReaders) cannot wait: it passes everything
    // on at once, as before a wire came behind it.
    return reader.queue->kind == Kind::wire || (reader.queue->kind == Kind::forwarding && reader.waiting && pacer_.paces(reader.id));
}

std::optional<std::int64_t> KTMIDIBufferedOutput::wireDueInMs() const
{
    if (!pacer_.hasWires())
        return std::nullopt;
    const std::int64_t now = microseconds();
    const std::optional<std::int64_t> at = pacer_.drainAt(now, [&](ReaderID feeder) {
        const Reader* reader = find(feeder);
        return reader && reader->backlog();
    });
    if (!at)
        return std::nullopt;
    return std::max<std::int64_t>(1, (*at - now + 999) / 1000);
}

std::optional<std::int64_t> KTMIDIBufferedOutput::dueInMs() const
{
    const std::optional<std::int64_t> wire = wireDueInMs();
    const std::optional<std::int64_t> kept = routes_.keptDueInMs();
    return wire && kept ? std::min(*wire, *kept) : wire ? wire : kept;
}

void KTMIDIBufferedOutput::tooLargeForWire(const KTMIDIWirePacer::TooLarge& large, std::size_t messageBytes)
{
    Reader* wire = find(large.wire);
    if (!wire || std::exchange(wire->queue->tooLargeSaid, true))
        return;
    if (large.copies == 1) {
        qCWarning(lcMidi).noquote() << QStringLiteral(
                                           "MIDI output \"%1\": a system exclusive message of %2 bytes is larger than "
                                           "the whole buffer of the hardware port %3 (%4 bytes) and cannot go through the "
                                           "MIDI system to it; such messages are dropped for that port")
                                           .arg(name())
                                           .arg(messageBytes)
                                           .arg(readerName(large.wire))
                                           .arg(large.bufferBytes);
        return;
    }
    qCWarning(lcMidi).noquote() << QStringLiteral(
                                       "MIDI output \"%1\": a system exclusive message of %2 bytes reaches the hardware "
                                       "port %3 %4 times (once a path to it, and as often as kernel clients on the way "
                                       "pass it round), %5 bytes in all: larger than the whole buffer of that port (%6 "
                                       "bytes), so it cannot go through the MIDI system to it; such messages are dropped "
                                       "for that port, and for what reads beside it through the same kernel clients")
                                       .arg(name())
                                       .arg(messageBytes)
                                       .arg(readerName(large.wire))
                                       .arg(large.copies)
                                       .arg(large.bytes)
                                       .arg(large.bufferBytes);
}

void KTMIDIBufferedOutput::overflowed(Queue& queue, Cause cause)
{
    // The system counts this refusal as it counts others'.
    if (cause == Cause::refused)
        ++queue.ownRefusals;
    // What a repair under way handed may be gone with the rest: it begins again.
    // One that paths reach side by side has had copies in no knowable order: it is brought to the
    // state of all that was sent.
    for (const auto& reader : readers_)
        if (reader->queue == &queue && reader->catchUp) {
            if (reader->target && reader->overlapped)
                reader->catchUp->takeState(*reader->target);
            reader->catchUp->lost();
        }
    if (queue.phase != Queue::Phase::lost) {
        overflowLimiter_.write([&](const QString& held) {
            const auto first = std::find_if(readers_.begin(), readers_.end(), [&](const auto& each) { return each->queue == &queue; });
            const Reader* reader = first == readers_.end() ? nullptr : first->get();
            const QString who = reader ? readerName(reader->id) : QString::number(queue.id);
            const QString where = reader && reader->via ? QStringLiteral(", behind %1,").arg(readerName(reader->via->id)) : QString();
            QString line;
            if (cause == Cause::suspected)
                line = QStringLiteral("MIDI output \"%1\": the queue of %2 is full of other programs' messages and may have "
                                      "overflowed; it is brought back to what it may have missed once it reads")
                           .arg(name(), who);
            else
                line = QStringLiteral("MIDI output \"%1\": the queue of %2%3 overflowed%4; it is brought back to what it missed "
                                      "once it reads")
                           .arg(name(), who, where,
                                cause == Cause::counted ? QStringLiteral(" (the MIDI system refused other programs' messages to it)")
                                                        : QString());
            qCWarning(lcMidi).noquote() << line + held;
        });
    }
    const bool wasLost = queue.phase == Queue::Phase::lost;
    queue.phase = Queue::Phase::lost;
    queue.counted = 0;
    // It was full: the next look that finds more room finds a read.
    queue.lastFree = 0;
    queue.readSinceLoss = false;
    queue.stillLooks = 0;
    queue.probeBehind = false;
    queue.secondProbe = false;
    ++queue.overflows;
    // Known read only once it had everything again.
    queue.unconfirmed = true;
    // Lost again (a stalled reader behind a forwarding one refuses every message): the look already
    // planned stays, and slows down as nothing moves.
    if (!wasLost)
        plan(Progress::began);
}

void KTMIDIBufferedOutput::overflowedBehind(Reader& forwarder)
{
    // Looked at on every refusal: one that comes while a reader behind it is being repaired may be a
    // new loss of that reader, or the first of another's.
    readersBehind(forwarder.id, behind_, true);
    for (const Behind& full : behind_) {
        // A wire behind it is paced, and never full.
        if (full.wire)
            continue;
        // Its queue is its queue whichever path fills it: one that reads this output directly too, or
        // is followed behind another forwarding reader, lost what it had not read all the same.
        if (Reader* known = find(full.reader)) {
            overflowed(*known->queue, Cause::refused);
            continue;
        }
        // It came since the readers behind were last followed: what it had is not known.
        if (Reader* added = follow(forwarder, full, true))
            overflowed(*added->queue, Cause::refused);
    }
}

KTMIDIResult KTMIDIBufferedOutput::send(std::span<const std::uint8_t> message)
{
    followReaders();
    const std::uint64_t number = ++sent_;
    const auto noReader = [&]() -> KTMIDIResult {
        if (needsReader())
            return KTMIDIResult::failure(KTMIDIResult::Code::sendFailed, refusal());
        return {};
    };
    if (readers_.empty())
        return noReader();
    const std::size_t messageCost = cost(message);
    // The clock, read once a send and only for a hardware port.
    std::optional<std::int64_t> now;
    const auto clock = [&] {
        if (!now)
            now = microseconds();
        return *now;
    };
    bool taken = false;
    bool declined = false;
    bool tooLarge = false;
    bool subscribed = false;
    bool kept = false;
    for (std::size_t i = 0; i < readers_.size(); ++i) {
        Reader& reader = *readers_[i];
        Queue& queue = *reader.queue;
        if (reader.target)
            reader.target->handed(message);
        // Reached through the reader it is behind, or by no path (its line collects what it misses).
        if (!reader.subscribed) {
            reader.handed = Handed::declined;
            kept = kept || !reader.reached();
            continue;
        }
        subscribed = true;
        // A wire's buffer would throw part of its copies away however long it waited.
        if (const std::optional<KTMIDIWirePacer::TooLarge> large = pacer_.tooLarge(reader.id, message)) {
            tooLargeForWire(*large, message.size());
            reader.handed = Handed::refused;
            tooLarge = true;
            continue;
        }
        // Behind what waits for it already, so that nothing overtakes it; or past the room its queue has,
        // or what its wires send in time, or what a wire behind it takes first.
        // Its direct path waits for what the forwarding reader its state follows still holds for it.
        if (holdsBack(reader) || routes_.directWaits(reader) || (queue.kind == Kind::queued && !hasRoom(queue, messageCost))
            || (paced(reader) && !pacer_.takes(reader.id, message, clock()))
            || (queue.kind == Kind::forwarding && routes_.holdsFor(reader))) {
            reader.handed = Handed::full;
            reader.begins = !reader.backlog();
            continue;
        }
        reader.handed = queue.kind == Kind::forwarding ? passOn(reader, message, number) : handTo(reader, message);
        reader.begins = reader.handed == Handed::full || reader.handed == Handed::overflowed;
        switch (reader.handed) {
        case Handed::taken:
            taken = true;
            if (queue.kind == Kind::queued) {
                queue.counted -= std::min(queue.counted, messageCost);
                queue.handedSinceAsk += messageCost;
                unread(queue);
            }
            if (queue.kind != Kind::forwarding)
                took(reader, message, number);
            if (paced(reader)) {
                pacer_.handed(reader.id, message, clock());
                // Another program may write to it too: its room is looked at while it sends.
                if (!planned_ && wireDueInMs())
                    plan(Progress::paced);
            }
            break;
        case Handed::overflowed:
            overflowed(*reader.queue, Cause::refused);
            break;
        case Handed::declined:
        case Handed::refused:
        case Handed::closing:
            declined = true;
            break;
        case Handed::full:
            break;
        }
    }

    bool waits = false;
    bool lost = false;
    const std::uint64_t tag = number << 1 | (taken ? 0 : kReportLater);
    for (const auto& each : readers_) {
        Reader& reader = *each;
        // Kept while no path reaches it: what it misses waits for a path made again.
        if (kept && !reader.reached()) {
            lost = !keep(reader, message, tag) || lost;
            continue;
        }
        if (reader.handed != Handed::full && reader.handed != Handed::overflowed)
            continue;
        const Progress begins = paced(reader) ? Progress::paced : Progress::began;
        if (!keep(reader, message, tag)) {
            lost = true;
            // Without a line, the repair of what it missed goes once it has room.
            if (!reader.waiting && reader.catchUp && reader.begins)
                plan(begins);
        } else {
            waits = true;
            if (reader.begins)
                plan(begins);
        }
    }
    if (lost)
        logDropped(QString());
    if (!subscribed)
        return noReader();
    if (taken)
        return {};
    if (waits)
        return KTMIDIResult::waiting();
    if (lost)
        return dropped();
    if (tooLarge && !declined)
        return tooLargeForAWire();
    return KTMIDIResult::failure(KTMIDIResult::Code::sendFailed, declined ? refusal() : QString());
}

void KTMIDIBufferedOutput::drainWaiting()
{
    // What is handed meanwhile is looked at again as the drain ends.
    planned_ = true;
    bool moved = false;
    bool stillWaits = false;
    bool wireWaits = false;
    const std::int64_t at = microseconds();
    pacer_.drainBegins(at);
    routes_.forgetKept(at);
    QString refused;
    const auto needsDrain = [&](const Queue& each) {
        return each.phase != Queue::Phase::normal
            || std::any_of(readers_.begin(), readers_.end(), [&](const auto& reader) { return reader->queue == &each && reader->backlog(); });
    };
    // Every look first, then the counts: a queue seen empty and counted unchanged after had everything.
    bool countsWanted = false;
    for (const auto& each : queues_) {
        Queue& queue = *each;
        queue.looking = queue.kind == Kind::queued && (queue.unconfirmed || needsDrain(queue));
        queue.now = queue.looking ? room(queue.id) : std::nullopt;
        countsWanted = countsWanted || (queue.looking && queue.unconfirmed);
    }
    // What else is in a hardware port's buffer (another program's bytes, or ours the wire is slower
    // with) holds the output back too.
    pacer_.lookAtRooms(
        at,
        [&](ReaderID feeder) {
            const Reader* reader = find(feeder);
            return reader && reader->backlog();
        },
        [&](ReaderID wire) -> std::optional<KTMIDIWirePacer::Room> {
            const Reader* reader = find(wire);
            const std::optional<Room> shown = reader ? room(reader->queue->id) : std::nullopt;
            return shown ? std::optional<KTMIDIWirePacer::Room>({shown->free, shown->size}) : std::nullopt;
        });
    const bool counts = countsWanted && readRefusalsIfDue();
    for (const auto& each : queues_)
        if (each->looking && each->now)
            looked(*each, *each->now, counts);
    for (const auto& each : queues_) {
        Queue& queue = *each;
        if (queue.kind == Kind::wire || queue.kind == Kind::forwarding || !needsDrain(queue))
            continue;
        // One found lost by the counts read for others is looked at now.
        const std::optional<Room> now = queue.looking || queue.kind != Kind::queued ? queue.now : room(queue.id);
        moved = drain(queue, now, refused) || moved;
    }
    moved = drainPaced(at, refused) || moved;
    routes_.carryStalled(at);
    routes_.checkWaits();
    bool kept = false;
    for (const auto& each : readers_) {
        if (each->backlog())
            (paced(*each) ? wireWaits : stillWaits) = true;
        kept = kept || each->keptSince;
    }
    for (const auto& each : queues_)
        stillWaits = stillWaits || each->phase != Queue::Phase::normal;
    wireWaits = wireWaits || pacer_.sending(at);
    // Messages not yet known to be read: soon while their reader moves, later while it does not.
    bool unconfirmed = false;
    bool readerMoved = false;
    for (const auto& each : queues_) {
        Queue& queue = *each;
        if (!queue.unconfirmed || queue.kind != Kind::queued)
            continue;
        unconfirmed = true;
        const std::optional<std::size_t> free = queue.now ? std::optional<std::size_t>(queue.now->free) : std::nullopt;
        readerMoved = readerMoved || !queue.confirmFree || free != queue.confirmFree;
        queue.confirmFree = free;
    }
    planned_ = false;
    if (stillWaits)
        plan(moved ? Progress::moved : Progress::stuck);
    else if (wireWaits)
        plan(Progress::paced);
    else if (unconfirmed && counts_ != Counts::none)
        plan(readerMoved ? Progress::unread : Progress::stillUnread);
    else if (kept)
        plan(Progress::paced);
    if (!refused.isEmpty())
        qCDebug(lcMidi).noquote()
            << QStringLiteral("MIDI output \"%1\": a reader refused a waiting message: %2").arg(name(), refused);
    logDropped(QString());
}

bool KTMIDIBufferedOutput::drain(Queue& queue, const std::optional<Room>& now, QString& refused)
{
    if (now)
        queue.size = now->size;
    // The queue just went, or is none: nothing to wait for.
    const bool empty = !now || now->empty();
    // While it is lost or probing, a look that finds more room than the last one left finds a read
    // (another program's messages only ever take room): the one that throws the lost queue away, or
    // the one a reader was asleep in, or the one after it. So a reader that also reads another busy
    // program, and is seldom seen empty, is repaired all the same; one that does not read, with the
    // probe still in its queue, is not.
    const bool rose = !empty && now->free > queue.lastFree;
    // The probe goes once a read since the loss is over: the room no longer rises (or the queue is
    // empty). A read the reader was asleep in when its queue overflowed takes, as it copies the
    // queue out, what comes meanwhile too, a probe as well; its next read throws away what came
    // after it. Then the repair goes once the room rose again: a read that began after the probe.
    // But a read pauses as it copies out (the kernel copies one event at a time, and can be
    // preempted or fault on the reader's buffer in between), and a look then finds the room no
    // longer rising while that read is not over. So a probe that went in behind messages the reader
    // had not read yet may be taken by that same read: then a second probe goes, into the queue
    // once it is seen empty (the read that took the first took all there was, and ends as it finds
    // nothing more: only a read begun after it can take the second); or, for a reader that another
    // program keeps busy and that is never seen empty, once two looks in a row found the room no
    // longer rising after it rose. Not at the look that finds the first taken, but at the next: a
    // read that paused just as it took the first probe has one look more to find nothing and end,
    // and the slower the machine, the later that look comes.
    // Limitation: a read begun before the loss still takes both probes, and the repair then goes
    // into the queue its next read throws away, when it pauses just as it took its last event
    // over two looks, until the second probe goes into the empty queue; or, where the queue is
    // not seen empty, when it pauses over a look before the first probe and over two before the
    // second.
    bool secondProbeWaits = false;
    if (queue.phase == Queue::Phase::probing && queue.probeBehind && (empty || rose)) {
        queue.phase = Queue::Phase::lost;
        queue.probeBehind = false;
        queue.secondProbe = true;
        queue.readSinceLoss = true;
        queue.stillLooks = 0;
        secondProbeWaits = now.has_value();
    } else if (queue.phase == Queue::Phase::lost) {
        queue.readSinceLoss = queue.readSinceLoss || rose;
        queue.stillLooks = rose ? 0 : queue.stillLooks + 1;
    }
    const unsigned int stillNeeded = queue.secondProbe ? 2 : 1;
    const bool read = !secondProbeWaits
        && (queue.phase == Queue::Phase::lost ? empty || (queue.readSinceLoss && queue.stillLooks >= stillNeeded) : empty || rose);
    const auto eachReader = [&](auto act) {
        for (const auto& reader : readers_)
            if (reader->queue == &queue)
                act(*reader);
    };
    std::size_t budget = now ? now->free : kUnbounded;
    std::size_t handed = 0;

    if (queue.phase != Queue::Phase::normal && !read) {
        queue.lastFree = now->free;
        return false;
    }
    if (queue.phase == Queue::Phase::lost) {
        // A reader asleep in a read when its queue overflowed takes what was queued, and its next read
        // throws away what came meanwhile: first a probe, and the repair once a read took the probe,
        // when that next read has begun. A reader that reads now and then just gets the probe twice.
        // The probe goes by the room as it is now: the look above came before the counts were read,
        // and a read that went on meanwhile would leave the room taken for the probe's too low, so
        // that a later look took what that read freed for a read of the probe, and the repair would
        // go in behind a probe still unread. A read that went on is not known to be over: the probe
        // waits for the next look.
        std::optional<Room> probeRoom = now;
        if (queue.looking && now) {
            if (const std::optional<Room> fresh = room(queue.id)) {
                if (fresh->free > now->free) {
                    queue.readSinceLoss = true;
                    queue.stillLooks = 0;
                    queue.lastFree = fresh->free;
                    return false;
                }
                probeRoom = fresh;
                budget = fresh->free;
            }
        }
        const bool probeIntoEmpty = !probeRoom || probeRoom->empty();
        const std::uint64_t overflows = queue.overflows;
        bool probed = false;
        eachReader([&](Reader& reader) {
            // One no path reaches gets nothing until a path is made again.
            while (reader.catchUp && reader.reached() && queue.overflows == overflows) {
                const bool repairing = !reader.catchUp->empty();
                const std::span<const std::uint8_t> probe = reader.catchUp->probe();
                if (probe.empty() || cost(probe) > budget)
                    return;
                const Handed taken = hand(reader.id, probe);
                if (taken == Handed::overflowed) {
                    overflowed(queue, Cause::refused);
                } else if (taken == Handed::taken) {
                    budget -= budget == kUnbounded ? 0 : cost(probe);
                    ++handed;
                    probed = true;
                }
                if (taken != Handed::declined && taken != Handed::refused)
                    return;
                // It never takes this one: the next may serve.
                if (!repairing)
                    return;
                reader.catchUp->pop();
            }
        });
        if (queue.overflows != overflows || probed) {
            queue.phase = queue.overflows != overflows ? Queue::Phase::lost : Queue::Phase::probing;
            // The room left once the probes went in.
            if (now && queue.phase == Queue::Phase::probing)
                queue.lastFree = budget;
            queue.probeBehind = queue.phase == Queue::Phase::probing && !queue.secondProbe && !probeIntoEmpty;
            queue.secondProbe = false;
            counted(queue, probeRoom, handed);
            if (handed > 0)
                unread(queue);
            return handed > 0;
        }
        // Nothing to probe with (its readers take none of it): the repair and what waits go now.
    }
    queue.phase = Queue::Phase::normal;
    // Behind a forwarding reader, what that one passes on meanwhile needs room too.
    const bool behind = std::any_of(readers_.begin(), readers_.end(), [&](const auto& each) {
        return each->queue == &queue && !each->subscribed && each->reached();
    });
    if (now && behind)
        budget -= std::min(budget, now->size / kBehindReserve);
    eachReader([&](Reader& reader) {
        if (queue.phase == Queue::Phase::normal)
            drain(reader, budget, refused, handed);
    });
    counted(queue, now, handed);
    if (handed > 0)
        unread(queue);
    return handed > 0;
}

bool KTMIDIBufferedOutput::drainPaced(std::int64_t now, QString& refused)
{
    // Hardware ports and forwarding readers take turns, a message each, until their wires take no
    // more: a wire that two of them feed (a port reached by two paths) carries what each has waiting
    // alike, and neither waits until the other's line is empty.
    std::size_t handed = 0;
    for (bool went = true; went;) {
        went = false;
        for (std::size_t i = 0; i < readers_.size(); ++i) {
            Reader& reader = *readers_[i];
            const Kind kind = reader.queue->kind;
            // A wire behind a forwarding reader has something of its own only while something is
            // carried to it or it is repaired.
            if ((kind == Kind::wire || (kind == Kind::forwarding && reader.subscribed)) && reader.backlog())
                went = drainPacedOne(reader, now, refused, handed) || went;
        }
    }
    for (const auto& each : readers_) {
        Reader& reader = *each;
        const Kind kind = reader.queue->kind;
        if (kind != Kind::wire && kind != Kind::forwarding)
            continue;
        // A wire lost nothing it was handed: with nothing left to carry or repair, it had everything.
        if (kind == Kind::wire && reader.catchUp && !reader.backlog() && reader.reached() && !reader.keepsChanges())
            reader.catchUp->hadEverything();
        // Caught up: a line that drops again is said again.
        if (reader.waiting && reader.waiting->empty())
            reader.dropsSaid = false;
    }
    return handed > 0;
}

bool KTMIDIBufferedOutput::drainPacedOne(Reader& reader, std::int64_t now, QString& refused, std::size_t& handedCount)
{
    const bool forwards = reader.queue->kind == Kind::forwarding;
    const KTMIDIReaderRoutes::Next what = routes_.next(reader);
    if (what == KTMIDIReaderRoutes::Next::nothing)
        return false;
    const std::span<const std::uint8_t> message =
        what == KTMIDIReaderRoutes::Next::repair ? reader.catchUp->front() : reader.waiting->front();
    if (!pacer_.takes(reader.id, message, now) || (forwards && routes_.holdsFor(reader)))
        return false;
    const std::uint64_t number = what == KTMIDIReaderRoutes::Next::repair ? 0 : reader.waiting->frontTag() >> 1;
    const Handed handed = forwards ? passOn(reader, message, number) : handTo(reader, message);
    if (handed == Handed::full)
        return false;
    if (handed == Handed::taken) {
        pacer_.handed(reader.id, message, now);
        ++handedCount;
    } else if (handed == Handed::refused && refused.isEmpty()) {
        refused = refusal();
    }
    // A message declined or refused is dropped for this reader only.
    if (what == KTMIDIReaderRoutes::Next::repair) {
        reader.catchUp->pop();
        return true;
    }
    if (handed == Handed::taken) {
        if (!forwards)
            took(reader, message, number);
        reportLater(reader.waiting->frontTag(), message);
    }
    reader.waiting->pop();
    return true;
}

void KTMIDIBufferedOutput::reportLater(std::uint64_t tag, std::span<const std::uint8_t> message)
{
    if ((tag & kReportLater) != 0 && tag >> 1 > lastReported_) {
        lastReported_ = tag >> 1;
        reportSentLater(message);
    }
}

void KTMIDIBufferedOutput::drain(Reader& reader, std::size_t& budget, QString& refused, std::size_t& handedCount)
{
    Queue& queue = *reader.queue;
    while (budget > 0) {
        const KTMIDIReaderRoutes::Next what = routes_.next(reader);
        if (what == KTMIDIReaderRoutes::Next::nothing)
            break;
        const bool repair = what == KTMIDIReaderRoutes::Next::repair;
        const std::span<const std::uint8_t> message = repair ? reader.catchUp->front() : reader.waiting->front();
        const std::size_t messageCost = cost(message);
        if (budget != kUnbounded && messageCost > budget)
            break;
        // Behind a forwarding reader, what it passes on comes between two drains: a group of the
        // repair goes whole, unless it is larger than the queue can ever take.
        if (repair && !reader.subscribed && budget != kUnbounded) {
            const std::size_t group = reader.catchUp->groupSize();
            if (group > budget && group <= queue.size - queue.size / kBehindReserve)
                break;
        }
        Handed handed = handTo(reader, message);
        if (handed == Handed::full)
            break;
        if (handed == Handed::overflowed) {
            overflowed(queue, Cause::refused);
            break;
        }
        if (handed == Handed::taken) {
            if (budget != kUnbounded)
                budget -= messageCost;
            ++handedCount;
            if (what == KTMIDIReaderRoutes::Next::carried)
                reader.carryMovedAt = microseconds();
        } else if (handed == Handed::refused && refused.isEmpty()) {
            refused = refusal();
        }
        // A message declined or refused is dropped for this reader only.
        if (repair) {
            reader.catchUp->pop();
        } else {
            if (handed == Handed::taken) {
                took(reader, message, reader.waiting->frontTag() >> 1);
                reportLater(reader.waiting->frontTag(), message);
            }
            reader.waiting->pop();
        }
        if (queue.phase == Queue::Phase::lost)
            break;
    }
}

void KTMIDIBufferedOutput::dropWaiting(const QString& why)
{
    for (const auto& reader : readers_) {
        if (reader->waiting)
            reader->waiting->dropAll();
        if (reader->catchUp)
            reader->catchUp->clear();
    }
    for (const auto& queue : queues_)
        queue->phase = Queue::Phase::normal;
    logDropped(why);
}

void KTMIDIBufferedOutput::logDropped(const QString& why)
{
    // A hardware port whose wire is further behind than its line holds drops whole notes for as long
    // as that lasts: said once, until its line is empty again.
    for (const auto& reader : readers_)
        if (reader->dropsSaid)
            reader->droppedLogged = reader->dropped();
    std::uint64_t unlogged = 0;
    for (const auto& reader : readers_)
        unlogged += reader->dropped() - reader->droppedLogged;
    if (unlogged == 0 || !dropLimiter_.allow())
        return;
    QStringList readers;
    bool wire = false;
    for (const auto& reader : readers_) {
        if (reader->dropped() == reader->droppedLogged)
            continue;
        if (readers_.size() > 1)
            readers.append(
                QStringLiteral("%1 for \"%2\"").arg(reader->dropped() - reader->droppedLogged).arg(readerName(reader->id)));
        reader->droppedLogged = reader->dropped();
        if (paced(*reader) && reader->waiting) {
            reader->dropsSaid = true;
            wire = true;
        }
    }
    qCWarning(lcMidi).noquote()
        << QStringLiteral("MIDI output \"%1\" fell behind: dropped %2 messages that could not wait").arg(name()).arg(unlogged)
            + (readers.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(readers.join(QStringLiteral(", "))))
            + (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why))
            + (wire ? QStringLiteral("; a hardware port's wire is further behind than its line holds: whole notes (a note on "
                                     "with its note off) are dropped until it catches up, without a further line")
                    : QString());
}
