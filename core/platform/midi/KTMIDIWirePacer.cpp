/*
 * Models each hardware wire's backlog as a time, clearAt, when everything handed to it will have
 * gone out at kMicrosPerByte, together with the last status byte handed, for running status.
 * Before a message is handed, takes() checks every wire the feeder reaches; handed() then moves
 * each of those wires' clearAt later and sets its running status. roomRead() moves clearAt later
 * when the system shows more bytes pending than the model holds. drainBegins() keeps how late
 * planned drains came, and aheadMicros() lets that lateness widen what may be ahead. Wires sit in
 * a small vector, searched linearly by id.
 */
#include "KTMIDIWirePacer.h"

#include <utility>

void KTMIDIWirePacer::feed(ID wire, std::span<const Feeder> feeders)
{
    auto found = std::find_if(wires_.begin(), wires_.end(), [&](const Wire& each) { return each.id == wire; });
    // An empty list removes the wire, and with it its clearAt and running status: a wire fed again
    // later starts idle.
    if (feeders.empty()) {
        if (found != wires_.end())
            wires_.erase(found);
        return;
    }
    if (found == wires_.end()) {
        found = wires_.emplace(wires_.end());
        found->id = wire;
    }
    // Assigned only when the list differs, so a repeated call allocates nothing; a changed list
    // keeps the wire's backlog.
    if (!std::equal(feeders.begin(), feeders.end(), found->feeders.begin(), found->feeders.end(),
                    [](const Feeder& a, const Feeder& b) { return a.id == b.id && a.copies == b.copies; }))
        found->feeders.assign(feeders.begin(), feeders.end());
}

const KTMIDIWirePacer::Wire* KTMIDIWirePacer::find(ID wire) const
{
    const auto found = std::find_if(wires_.begin(), wires_.end(), [&](const Wire& each) { return each.id == wire; });
    return found == wires_.end() ? nullptr : &*found;
}

const KTMIDIWirePacer::Feeder* KTMIDIWirePacer::feederOf(const Wire& wire, ID feeder)
{
    const auto found = std::find_if(wire.feeders.begin(), wire.feeders.end(), [&](const Feeder& each) { return each.id == feeder; });
    return found == wire.feeders.end() ? nullptr : &*found;
}

bool KTMIDIWirePacer::paces(ID feeder) const
{
    return std::any_of(wires_.begin(), wires_.end(), [&](const Wire& each) { return feederOf(each, feeder) != nullptr; });
}

std::size_t KTMIDIWirePacer::bytesOf(ID wire, std::span<const std::uint8_t> message) const
{
    const Wire* found = find(wire);
    // A wire not known here counts the whole message, without running status.
    return found ? bytesOn(*found, message) : message.size();
}

std::size_t KTMIDIWirePacer::bytesOn(const Wire& wire, std::span<const std::uint8_t> message)
{
    if (message.empty())
        return 0;
    const std::uint8_t status = message.front();
    // Only a channel status (0x80 to 0xEF) equal to the last status handed to this wire is left
    // out. Example: with runningStatus 0x90, 90 3C 64 takes 2 bytes and 80 3C 00 takes 3.
    const bool running = status >= 0x80 && status < 0xF0 && status == wire.runningStatus;
    return message.size() - (running ? 1 : 0);
}

std::size_t KTMIDIWirePacer::bytesOn(const Wire& wire, std::span<const std::uint8_t> message, unsigned int copies)
{
    if (message.empty() || copies == 0)
        return 0;
    // The copies after the first follow a message of their own status.
    const std::uint8_t status = message.front();
    // Example: a 3-byte note-on in 3 copies on a wire whose last status differs takes 3 + 2 × 2 =
    // 7 bytes.
    const std::size_t again = message.size() - (status >= 0x80 && status < 0xF0 ? 1 : 0);
    return bytesOn(wire, message) + (copies - 1) * again;
}

std::size_t KTMIDIWirePacer::leastBytes(std::span<const std::uint8_t> message, unsigned int copies)
{
    if (message.empty())
        return 0;
    const std::uint8_t status = message.front();
    // Even the first copy is counted without its status, so this is a lower bound: 3 copies of a
    // 3-byte channel message give 6, while a system message counts in full.
    return copies * (message.size() - (status >= 0x80 && status < 0xF0 ? 1 : 0));
}

std::int64_t KTMIDIWirePacer::aheadMicros(const Wire& wire, std::int64_t now) const
{
    // Half the buffer: room for what another program writes meanwhile, and for a model that is too
    // hopeful until the next read of the room says so.
    const std::int64_t most = std::int64_t(wire.bufferBytes / 2) * kMicrosPerByte;
    return std::min(kBaseAheadMicros + worstLateness(now), most);
}

std::optional<KTMIDIWirePacer::TooLarge> KTMIDIWirePacer::tooLarge(ID feeder, std::span<const std::uint8_t> message) const
{
    for (const Wire& wire : wires_)
        if (const Feeder* feeds = feederOf(wire, feeder)) {
            // Even where running status leaves out every status byte it can.
            const std::size_t bytes = leastBytes(message, feeds->copies);
            // The lower bound is used so that a message is reported as never fitting only when
            // even the best case exceeds the whole buffer.
            if (bytes > wire.bufferBytes)
                return TooLarge{wire.id, feeds->copies, bytes, wire.bufferBytes};
        }
    return std::nullopt;
}

bool KTMIDIWirePacer::takes(ID feeder, std::span<const std::uint8_t> message, std::int64_t now) const
{
    const bool systemExclusive = !message.empty() && message.front() == 0xF0;
    return std::all_of(wires_.begin(), wires_.end(), [&](const Wire& wire) {
        const Feeder* feeds = feederOf(wire, feeder);
        if (!feeds)
            return true;
        // Every copy fits what the buffer has free, by the model: the bytes the wire has yet to send,
        // those the room showed at its reads included, each counted whole.
        const std::int64_t pending = std::max<std::int64_t>(0, wire.clearAt - now);
        const std::size_t bytes = bytesOn(wire, message, feeds->copies);
        // Pending time is rounded up to whole bytes: 321 µs left counts as 2 bytes.
        if (std::size_t((pending + kMicrosPerByte - 1) / kMicrosPerByte) + bytes > wire.bufferBytes)
            return false;
        // An idle wire takes copies that fit the buffer even when they run longer than what may be
        // ahead.
        return pending == 0 || systemExclusive || pending + std::int64_t(bytes) * kMicrosPerByte <= aheadMicros(wire, now);
    });
}

void KTMIDIWirePacer::handed(ID feeder, std::span<const std::uint8_t> message, std::int64_t now)
{
    if (message.empty())
        return;
    for (Wire& wire : wires_) {
        const Feeder* feeds = feederOf(wire, feeder);
        if (!feeds)
            continue;
        // The max with now starts an idle wire from now, while a busy one queues behind its
        // backlog. Any first byte becomes the running status, so after a system message the next
        // channel status never matches.
        wire.clearAt = std::max(wire.clearAt, now) + std::int64_t(bytesOn(wire, message, feeds->copies)) * kMicrosPerByte;
        wire.runningStatus = message.front();
    }
}

bool KTMIDIWirePacer::sending(std::int64_t now) const
{
    return std::any_of(wires_.begin(), wires_.end(), [&](const Wire& wire) { return sends(wire, now); });
}

void KTMIDIWirePacer::roomRead(Wire& wire, const std::optional<Room>& room, std::int64_t now)
{
    wire.roomReadAt = now;
    // With no room, or a size of 0, the buffer size and clearAt stay as they were, and sends() is
    // false for this wire.
    wire.roomShown = room && room->size > 0;
    if (!wire.roomShown)
        return;
    wire.bufferBytes = room->size;
    // A free count above size is clamped to 0 pending. clearAt only moves later, because the model
    // may know of bytes a driver already took out of the buffer.
    const std::size_t pending = room->size - std::min(room->size, room->free);
    wire.clearAt = std::max(wire.clearAt, now + std::int64_t(pending) * kMicrosPerByte);
}

void KTMIDIWirePacer::drainBegins(std::int64_t now)
{
    // Clearing plannedAt_ means a drain that was not planned records nothing, and an early or
    // on-time drain adds no lateness.
    const std::optional<std::int64_t> planned = std::exchange(plannedAt_, std::nullopt);
    if (!planned || now <= *planned)
        return;
    // Each stretch lasts half the memory (5 s). Example: with a stretch begun at 0, a drain at 6 s
    // makes the current worst the previous and starts a new stretch; a drain at 12 s instead
    // zeroes the previous, since it is too old.
    if (now - stretchBegan_ >= kLatenessMemoryMicros / 2) {
        worst_[1] = now - stretchBegan_ >= kLatenessMemoryMicros ? 0 : worst_[0];
        worst_[0] = 0;
        stretchBegan_ = now;
    }
    worst_[0] = std::max(worst_[0], now - *planned);
}

std::int64_t KTMIDIWirePacer::worstLateness(std::int64_t now) const
{
    // Mirrors drainBegins' rotation without changing state: after 10 s both stretches are stale,
    // after 5 s only the current one still counts.
    if (now - stretchBegan_ >= kLatenessMemoryMicros)
        return 0;
    if (now - stretchBegan_ >= kLatenessMemoryMicros / 2)
        return worst_[0];
    return std::max(worst_[0], worst_[1]);
}
