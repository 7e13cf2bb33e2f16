#include "KTMIDIReaderRoutes.h"

#include "KTLog.h"
#include "KTMIDIStatusBytes.h"

#include <algorithm>
#include <tuple>
#include <utility>

KTMIDIReaderRoutes::KTMIDIReaderRoutes(Output& output) : output_(output)
{
    behind_.reserve(16);
    went_.reserve(16);
    came_.reserve(16);
}

void KTMIDIReaderRoutes::refresh()
{
    const auto& readers = output_.readers();
    paths_.beginListing();
    for (const auto& each : readers)
        if (each->subscribed && (each->kind == Reader::Kind::queued || each->kind == Reader::Kind::wire))
            paths_.listDirect(each->id, output_.sentCount());
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const Reader& forwarder = *readers[i];
        if (!forwarder.subscribed || forwarder.leaving || forwarder.kind != Reader::Kind::forwarding)
            continue;
        output_.readersBehind(forwarder.id, behind_, false);
        paths_.list(forwarder.id, forwarder.passed, behind_);
    }
    // Two forwarding readers that read each other list each other's readers: one loop, said once.
    const bool looped = paths_.anyLoop();
    if (looped && !std::exchange(loopSaid_, true)) {
        const auto first =
            std::find_if(paths_.listed().begin(), paths_.listed().end(), [](const auto& each) { return each.behind.looped; });
        qCWarning(lcMidi).noquote()
            << QStringLiteral("MIDI output \"%1\": the kernel clients behind %2 pass messages round in a loop (two that "
                              "read each other), so each message reaches those behind them as often as the MIDI system "
                              "lets it go round, and a hardware port among them gets every message that often")
                   .arg(output_.outputName(), output_.readerName(first->forwarder));
    }
    loopSaid_ = loopSaid_ && looped;
    paths_.refresh(went_, came_);
    // Readers first seen behind a forwarding reader: each gets from now on what passes on to it, as it
    // had none of what passed before.
    for (const ReaderID each : came_) {
        if (output_.reader(each))
            continue;
        const auto listed = std::find_if(paths_.listed().begin(), paths_.listed().end(),
                                         [&](const auto& entry) { return entry.behind.reader == each; });
        Reader* forwarder = listed == paths_.listed().end() ? nullptr : output_.reader(listed->forwarder);
        if (!forwarder || !output_.followBehind(*forwarder, listed->behind))
            paths_.forget(each);
    }
    changed(went_, came_);
}

void KTMIDIReaderRoutes::changed(std::span<const KTMIDIReaderPaths::Path> went, std::span<const ReaderID> came)
{
    const auto& readers = output_.readers();
    for (std::size_t i = 0; i < readers.size(); ++i) {
        Reader& reader = *readers[i];
        const bool changes = std::find(came.begin(), came.end(), reader.id) != came.end()
            || std::any_of(went.begin(), went.end(), [&](const auto& path) { return path.reader == reader.id; });
        if (changes)
            changed(reader, went);
    }
    // Readers behind a forwarding reader that now passes on only what comes after another's: each is
    // brought to the state of all that was sent, once.
    for (bool reset = true; reset;) {
        reset = false;
        for (std::size_t i = 0; i < readers.size(); ++i)
            if (Reader& reader = *readers[i]; reader.resetPending && reader.reached()) {
                resetToNow(reader);
                reset = true;
            }
    }
    checkWaits();
}

void KTMIDIReaderRoutes::changed(Reader& reader, std::span<const KTMIDIReaderPaths::Path> went)
{
    constexpr ReaderID kDirect = KTMIDIReaderPaths::kDirect;
    const std::uint64_t had = hadUntil(reader);
    // What every path left brings: all sent after the oldest of them joined.
    const std::optional<std::uint64_t> oldest = paths_.oldestJoin(reader.id);
    carried_.clear();
    // Its own line stays whole while it is subscribed (it is the direct path's) or no path reaches it
    // (it collects what it misses); else it holds only what no path left brings.
    if (reader.waiting)
        reader.waiting->forEach([&](std::span<const std::uint8_t> message, std::uint64_t tag) {
            if (reader.subscribed || !oldest || tag >> 1 <= *oldest)
                carry(message, tag);
        });
    const std::size_t own = reader.waiting ? reader.waiting->size() : 0;
    // What the forwarding readers that went held back for it, that it did not have by the path its
    // state follows and no path left brings (sent before the paths left joined), is carried to it.
    for (const KTMIDIReaderPaths::Path& path : went) {
        const Reader* from = path.reader == reader.id && path.source != kDirect ? output_.reader(path.source) : nullptr;
        if (from && from->waiting)
            from->waiting->forEach([&](std::span<const std::uint8_t> message, std::uint64_t tag) {
                if (tag >> 1 > had && (!oldest || tag >> 1 <= *oldest))
                    carry(message, tag);
            });
    }
    if (carried_.size() != own || (!oldest && !reader.waiting))
        lineUp(reader);
    carried_.clear();
    if (oldest)
        reader.carryUntil = std::max(reader.carryUntil, *oldest);
    // Whether paths delivered to it side by side: two or more, of those that went and those left,
    // delivered since they joined.
    int delivering = 0;
    const auto countDelivering = [&](ReaderID source, std::uint64_t joined) {
        const Reader* path = source == kDirect ? &reader : output_.reader(source);
        delivering += path && path->passed > joined ? 1 : 0;
    };
    bool wentAny = false;
    for (const KTMIDIReaderPaths::Path& path : went) {
        if (path.reader == reader.id) {
            wentAny = true;
            countDelivering(path.source, path.joined);
        }
    }
    paths_.forEachPath(reader.id, countDelivering);
    if (reader.target && wentAny && (delivering > 1 || reader.mixed)) {
        // Paths reached it side by side, each at its own pace, and one went: what one delivered after
        // another had delivered newer may have left older values, and what each still holds for it
        // is not what it misses. It is brought to the state of all that was sent (kept for it since
        // its paths came side by side), and its paths pass on to it only what is sent from now on;
        // where none is left, once one comes again.
        reader.resetPending = true;
        reader.resetAfter = std::min(reader.resetAfter, had);
    } else {
        // Its state keeps following the path it follows while that one is left; else a path left that
        // brings all after what it had (it joined before then): its direct path, else the most
        // advanced forwarding reader of those; where none does, the path that joined first, after
        // what was carried to it. A subscribed reader whose state follows a forwarding reader waits on
        // its direct path until that one passed on what was sent before.
        const bool keeps =
            reader.via ? paths_.reaches(reader.via->id, reader.id) : reader.subscribed && paths_.reaches(kDirect, reader.id);
        if (!keeps) {
            std::optional<KTMIDIReaderPaths::Path> follows;
            paths_.forEachPath(reader.id, [&](ReaderID source, std::uint64_t joined) {
                const Reader* path = source == kDirect ? &reader : output_.reader(source);
                if (!path)
                    return;
                const auto rank = [&](ReaderID rankedSource, std::uint64_t rankedJoined, std::uint64_t passed) {
                    const bool brings = rankedJoined <= had;
                    return std::tuple(brings, brings && rankedSource == kDirect, brings ? passed : ~rankedJoined);
                };
                const auto passedBy = [&](ReaderID each) {
                    return each == kDirect ? reader.passed : output_.reader(each)->passed;
                };
                if (!follows
                    || rank(source, joined, path->passed) > rank(follows->source, follows->joined, passedBy(follows->source)))
                    follows = KTMIDIReaderPaths::Path{reader.id, source, joined};
            });
            reader.via = follows && follows->source != kDirect ? output_.reader(follows->source) : nullptr;
        }
        // A forwarding reader further behind than what the reader had would pass on to it again what
        // it had: what that one holds up to there goes to the others behind it directly, and to the
        // reader only what it has not had.
        paths_.forEachPath(reader.id, [&](ReaderID source, std::uint64_t) {
            if (Reader* path = source == kDirect ? nullptr : output_.reader(source); path && path->passed < had)
                handOnAhead(*path, had, reader);
        });
    }
    reader.overlapped = paths_.pathCount(reader.id) > 1;
    // Side by side from now on: what it is to be in once they are brought together is kept for it.
    if (reader.overlapped && !reader.target && reader.catchUp)
        keepTarget(reader, had);
    else if (!reader.overlapped && !reader.resetPending)
        reader.target.reset();
    reader.mixed = reader.mixed && reader.overlapped;
    if (!reader.subscribed)
        output_.behindFollowed(reader.id);
    if (!oldest) {
        // What it had stays what it had, should a path come again.
        reader.passed = std::max(reader.passed, had);
        if (!reader.keptSince) {
            reader.keptSince = output_.microseconds();
            // What its line holds up to now was refused as its last path went, before the system said
            // so: it was handed while a path reached it, and goes out as played when one comes again
            // (unless an earlier gap is still to be brought back by state, which this one joins).
            if (!reader.gapUntil)
                reader.keptFrom = output_.sentCount();
            qCDebug(lcMidi).noquote() << QStringLiteral(
                                             "MIDI output \"%1\": no path reaches %2; what it misses is kept for it for a while")
                                             .arg(output_.outputName(), output_.readerName(reader.id));
        }
    } else {
        // Reached again after a person's gap: what was played meanwhile would sound late. What the path
        // that went held for it still goes first, as played.
        if (const std::optional<std::int64_t> since = std::exchange(reader.keptSince, std::nullopt);
            since && output_.microseconds() - *since > kCarryGapMicros && reader.lineWaits())
            reader.gapUntil = output_.sentCount();
        if (reader.resetPending)
            resetToNow(reader);
        // A forwarding reader that cannot wait for it (it has no line) passes on what comes after.
        reader.carryMovedAt = output_.microseconds();
        if (!reader.subscribed && reader.kind == Reader::Kind::queued && reader.carrying()
            && (!reader.via || !reader.via->waiting))
            carryByState(reader);
    }
    if (reader.backlog())
        output_.drainSoon(false);
    else if (reader.keptSince)
        output_.drainSoon(true);
}

void KTMIDIReaderRoutes::keepTarget(Reader& reader, std::uint64_t had)
{
    reader.target = std::make_unique<KTMIDICatchUp>();
    reader.target->takeState(*reader.catchUp);
    // What is still on its way to it, by the path its state follows (and what waits in its own line).
    carried_.clear();
    if (reader.waiting)
        reader.waiting->forEach([&](std::span<const std::uint8_t> message, std::uint64_t tag) { carry(message, tag); });
    if (reader.via && reader.via->waiting)
        reader.via->waiting->forEach([&](std::span<const std::uint8_t> message, std::uint64_t tag) {
            if (tag >> 1 > had)
                carry(message, tag);
        });
    std::stable_sort(carried_.begin(), carried_.end(),
                     [](const Carried& a, const Carried& b) { return a.tag >> 1 < b.tag >> 1; });
    for (std::size_t i = 0; i < carried_.size(); ++i)
        if (i == 0 || carried_[i].tag >> 1 != carried_[i - 1].tag >> 1)
            reader.target->handed(std::span<const std::uint8_t>(carried_[i].bytes.data(), carried_[i].length));
    carried_.clear();
}

void KTMIDIReaderRoutes::resetToNow(Reader& reader)
{
    constexpr ReaderID kDirect = KTMIDIReaderPaths::kDirect;
    reader.resetPending = false;
    reader.mixed = false;
    if (!reader.target)
        return;
    reader.catchUp->takeState(*reader.target);
    reader.catchUp->lost();
    // The repair ends what is not to sound and leaves sounding what is, but strikes nothing: a note
    // struck after what it had, that its line or a path left still held for it and that is still
    // down, is struck all the same (once, however many paths held it). Nothing else of its line stays.
    const std::uint64_t after = std::exchange(reader.resetAfter, std::numeric_limits<std::uint64_t>::max());
    carried_.clear();
    const auto strike = [&](std::span<const std::uint8_t> message, std::uint64_t tag) {
        if (tag >> 1 > after && message.size() == 3 && (message[0] & 0xF0) == KTMIDIStatusBytes::kNoteOn && message[2] != 0
            && reader.target->down(message[0], message[1]))
            carry(message, tag);
    };
    if (after < output_.sentCount()) {
        if (reader.waiting)
            reader.waiting->forEach(strike);
        paths_.forEachPath(reader.id, [&](ReaderID source, std::uint64_t) {
            if (const Reader* path = source == kDirect ? nullptr : output_.reader(source); path && path->waiting)
                path->waiting->forEach(strike);
        });
    }
    std::uint64_t struck = 0;
    for (const Carried& each : carried_)
        struck = std::max(struck, each.tag >> 1);
    if (reader.waiting || !carried_.empty())
        lineUp(reader);
    reader.carryUntil = std::max(reader.carryUntil, struck);
    reader.strikesAfterRepair = struck > 0;
    reader.passed = output_.sentCount();
    reader.via = nullptr;
    paths_.forEachPath(reader.id, [&](ReaderID source, std::uint64_t) {
        if (source == kDirect) {
            reader.directJoined = output_.sentCount();
            paths_.rejoin(reader.id, kDirect, output_.sentCount());
            return;
        }
        Reader* path = output_.reader(source);
        if (!path)
            return;
        if (path->passed < output_.sentCount())
            handOnAhead(*path, output_.sentCount(), reader);
        if (!reader.subscribed && !reader.via)
            reader.via = path;
    });
    if (!reader.overlapped)
        reader.target.reset();
}

std::uint64_t KTMIDIReaderRoutes::hadUntil(const Reader& reader) const
{
    const std::uint64_t had = reader.via ? reader.via->passed : reader.passed;
    if (!reader.waiting || reader.waiting->empty())
        return had;
    return std::min(had, (reader.waiting->frontTag() >> 1) - 1);
}

void KTMIDIReaderRoutes::carry(std::span<const std::uint8_t> message, std::uint64_t tag)
{
    Carried each;
    each.tag = tag;
    each.length = static_cast<std::uint8_t>(std::min(message.size(), each.bytes.size()));
    std::copy_n(message.begin(), each.length, each.bytes.begin());
    carried_.push_back(each);
}

void KTMIDIReaderRoutes::lineUp(Reader& reader)
{
    // In the order sent, each once (two paths may have held the same message).
    std::stable_sort(carried_.begin(), carried_.end(),
                     [](const Carried& a, const Carried& b) { return a.tag >> 1 < b.tag >> 1; });
    carried_.erase(std::unique(carried_.begin(), carried_.end(),
                               [](const Carried& a, const Carried& b) { return a.tag >> 1 == b.tag >> 1; }),
                   carried_.end());
    // A reader not subscribed has a line of its own for what is carried to it, or collected.
    if (!reader.waiting && !reader.subscribed)
        reader.waiting = Reader::lineFor(reader.kind);
    if (reader.waiting) {
        while (!reader.waiting->empty())
            reader.waiting->pop();
        for (const Carried& each : carried_)
            reader.waiting->push(std::span<const std::uint8_t>(each.bytes.data(), each.length), each.tag);
    } else if (reader.catchUp) {
        // Subscribed past kMaxWaitingReaders, without a line: repaired by state.
        for (const Carried& each : carried_)
            reader.catchUp->missed(std::span<const std::uint8_t>(each.bytes.data(), each.length));
    }
    carried_.clear();
}

void KTMIDIReaderRoutes::handOnAhead(Reader& forwarder, std::uint64_t upTo, Reader& ahead)
{
    if (!forwarder.waiting || forwarder.waiting->empty() || forwarder.waiting->frontTag() >> 1 > upTo)
        return;
    // Only where every other reader behind it can be handed messages directly.
    for (const auto& listed : paths_.listed())
        if (listed.forwarder == forwarder.id && listed.behind.reader != ahead.id && !output_.reader(listed.behind.reader))
            return;
    for (const auto& listed : paths_.listed()) {
        Reader* other = listed.forwarder == forwarder.id ? output_.reader(listed.behind.reader) : nullptr;
        if (!other || other == &ahead)
            continue;
        // What it did not have by the path its state follows, and its direct path (where its state
        // follows that) does not bring. Another path of it may bring some of it again: once a path.
        const std::uint64_t otherHad = hadUntil(*other);
        const std::uint64_t bound = other->subscribed && !other->via ? std::min(upTo, other->directJoined) : upTo;
        bool some = false;
        carried_.clear();
        forwarder.waiting->forEach([&](std::span<const std::uint8_t> message, std::uint64_t tag) {
            if (tag >> 1 > otherHad && tag >> 1 <= bound) {
                carry(message, tag);
                some = true;
            }
        });
        if (!some)
            continue;
        if (other->waiting)
            other->waiting->forEach([&](std::span<const std::uint8_t> message, std::uint64_t tag) { carry(message, tag); });
        lineUp(*other);
        other->carryUntil = std::max(other->carryUntil, bound);
        other->carryMovedAt = output_.microseconds();
    }
    // What it passed on to a reader that another path reached too, behind what that one had delivered,
    // may have put older values after newer ones, which it will not pass on again: such a reader is
    // brought to the state of all that was sent.
    for (const auto& listed : paths_.listed()) {
        Reader* other = listed.forwarder == forwarder.id ? output_.reader(listed.behind.reader) : nullptr;
        const std::optional<std::uint64_t> joined = other ? paths_.joined(forwarder.id, other->id) : std::nullopt;
        if (other && other != &ahead && joined && forwarder.passed > *joined && other->target)
            other->resetPending = true;
    }
    // It passed them on, as far as its state and where paths to it join go.
    while (!forwarder.waiting->empty() && forwarder.waiting->frontTag() >> 1 <= upTo) {
        if (forwarder.catchUp)
            forwarder.catchUp->handed(forwarder.waiting->front());
        forwarder.waiting->pop();
    }
    forwarder.passed = std::max(forwarder.passed, upTo);
    for (const auto& listed : paths_.listed())
        if (listed.forwarder == forwarder.id)
            paths_.rejoin(listed.behind.reader, forwarder.id, forwarder.passed);
    output_.drainSoon(false);
}

void KTMIDIReaderRoutes::carryByState(Reader& reader)
{
    for (; reader.carrying(); reader.waiting->pop())
        if (reader.catchUp)
            reader.catchUp->missed(reader.waiting->front());
}

KTMIDIReaderRoutes::Next KTMIDIReaderRoutes::next(Reader& reader)
{
    if (reader.kind == Reader::Kind::forwarding)
        return reader.lineWaits() ? Next::line : Next::nothing;
    if (!reader.reached())
        return Next::nothing;
    if (reader.gapUntil && (!reader.lineWaits() || reader.lineFront() > reader.keptFrom)) {
        for (; reader.lineWaits() && reader.lineFront() <= reader.gapUntil; reader.waiting->pop())
            if (reader.catchUp)
                reader.catchUp->missed(reader.waiting->front());
        reader.gapUntil = 0;
    }
    if (reader.strikesAfterRepair && !reader.carrying())
        reader.strikesAfterRepair = false;
    if (reader.carrying() && !(reader.strikesAfterRepair && reader.catchUp && !reader.catchUp->empty()))
        return Next::carried;
    if (const std::optional<ReaderID> from = std::exchange(reader.repairFrom, std::nullopt); from && reader.catchUp) {
        if (const Reader* source = *from == KTMIDIReaderPaths::kDirect ? nullptr : output_.reader(*from);
            source && source->catchUp)
            reader.catchUp->takeState(*source->catchUp);
        reader.catchUp->lost();
    }
    if (reader.catchUp && !reader.catchUp->empty())
        return Next::repair;
    if (reader.subscribed && reader.waiting && !reader.waiting->empty() && !directWaits(reader))
        return Next::line;
    return Next::nothing;
}

void KTMIDIReaderRoutes::forwarded(const Reader& forwarder, std::span<const std::uint8_t> message, std::uint64_t number)
{
    // It reached them, or is part of what they lost: either way the state they are to be in. While a
    // reader's loss is pending, or its probe unread, it may be thrown away with the rest.
    for (const auto& each : output_.readers()) {
        Reader& reader = *each;
        const bool follows = reader.via == &forwarder;
        if (!follows && !(reader.overlapped && paths_.reaches(forwarder.id, reader.id)))
            continue;
        const bool kept = output_.reachedBehind(reader);
        // Another path than the one its state follows delivered to it: side by side.
        reader.mixed = reader.mixed || !follows;
        // A subscribed reader's state follows it only for what was sent before its direct path came.
        if (!follows || !reader.catchUp || (reader.subscribed && number > reader.directJoined))
            continue;
        if (kept)
            reader.catchUp->handed(message);
        else
            reader.catchUp->missed(message);
        if (reader.subscribed && number >= reader.directJoined)
            reader.via = nullptr;
    }
}

bool KTMIDIReaderRoutes::viaHoldsFor(Reader& reader)
{
    const KTMIDIWaitingMessages* line = reader.via->waiting.get();
    if (line && !line->empty() && line->frontTag() >> 1 <= reader.directJoined)
        return true;
    // It passed on all it held for the reader from before: the reader's state follows its direct path.
    reader.via = nullptr;
    return false;
}

bool KTMIDIReaderRoutes::holdsFor(const Reader& forwarder) const
{
    if (!waits_)
        return false;
    std::optional<std::int64_t> now;
    return std::any_of(output_.readers().begin(), output_.readers().end(), [&](const auto& each) {
        const Reader& reader = *each;
        const Reader::Kind kind = reader.kind;
        if (!reader.reached() || (kind != Reader::Kind::wire && kind != Reader::Kind::queued)
            || !paths_.reaches(forwarder.id, reader.id))
            return false;
        // What is carried to it, or its repair, goes first.
        const bool first = reader.carrying()
            || (kind == Reader::Kind::wire && (reader.repairFrom || (reader.catchUp && !reader.catchUp->empty())));
        // A path newer than the one its state follows passes nothing on to it while that one still holds
        // for it what was sent before it joined.
        bool newer = false;
        if (!first && reader.via != &forwarder) {
            const KTMIDIWaitingMessages* line = reader.via ? reader.via->waiting.get() : reader.waiting.get();
            const std::optional<std::uint64_t> joined = paths_.joined(forwarder.id, reader.id);
            newer = line && !line->empty() && joined && line->frontTag() >> 1 <= *joined;
        }
        if (!first && !newer)
            return false;
        // A hardware port always takes what goes to it; a reader with a queue is waited for while it
        // takes something of it.
        if (kind == Reader::Kind::wire)
            return true;
        if (!now)
            now = output_.microseconds();
        return *now - reader.carryMovedAt < kCarryStallMicros;
    });
}

void KTMIDIReaderRoutes::checkWaits()
{
    waits_ = std::any_of(output_.readers().begin(), output_.readers().end(), [&](const auto& each) {
        const Reader& reader = *each;
        if (!reader.reached())
            return false;
        if (reader.kind == Reader::Kind::queued)
            return paths_.pathCount(reader.id) > 1 || (!reader.subscribed && reader.carrying());
        return reader.kind == Reader::Kind::wire
            && (paths_.pathCount(reader.id) > 1 || reader.carrying() || reader.repairFrom
                || (reader.catchUp && !reader.catchUp->empty()));
    });
}

void KTMIDIReaderRoutes::carryStalled(std::int64_t now)
{
    for (const auto& each : output_.readers())
        if (each->kind == Reader::Kind::queued && !each->subscribed && each->carrying()
            && now - each->carryMovedAt >= kCarryStallMicros)
            carryByState(*each);
}

void KTMIDIReaderRoutes::forgetKept(std::int64_t now)
{
    const auto& readers = output_.readers();
    for (std::size_t i = 0; i < readers.size();) {
        const Reader& reader = *readers[i];
        if (reader.keptSince && now - *reader.keptSince >= kKeepMicros) {
            qCDebug(lcMidi).noquote() << QStringLiteral("MIDI output \"%1\": %2 is no longer followed: no path reached it again")
                                             .arg(output_.outputName(), output_.readerName(reader.id));
            output_.forget(reader.id);
            continue;
        }
        ++i;
    }
}

std::optional<std::int64_t> KTMIDIReaderRoutes::keptDueInMs() const
{
    std::optional<std::int64_t> due;
    std::optional<std::int64_t> now;
    for (const auto& each : output_.readers()) {
        if (!each->keptSince)
            continue;
        if (!now)
            now = output_.microseconds();
        const std::int64_t ms = std::max<std::int64_t>(1, (*each->keptSince + kKeepMicros - *now + 999) / 1000);
        due = std::min(due.value_or(ms), ms);
    }
    return due;
}

void KTMIDIReaderRoutes::missedBehind(const Reader& forwarder, std::span<const std::uint8_t> message, std::uint64_t tag)
{
    for (const auto& each : output_.readers()) {
        Reader& wire = *each;
        if (wire.kind != Reader::Kind::wire || wire.subscribed || !paths_.reaches(forwarder.id, wire.id))
            continue;
        if (!wire.waiting)
            wire.waiting = Reader::lineFor(wire.kind);
        wire.waiting->push(message, tag);
        wire.carryUntil = std::max(wire.carryUntil, tag >> 1);
        waits_ = true;
    }
    output_.drainSoon(true);
}
