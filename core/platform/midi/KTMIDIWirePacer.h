#pragma once
// The pace at which a MIDI output hands messages to its hardware ports. A hardware port (on ALSA, the
// kernel's bridge to a rawmidi device: a USB-MIDI interface's socket, a serial port) is a wire that
// sends at its own speed behind a buffer of the system's, which throws away, without a word, what does
// not fit. Nothing tells the output how far behind the wire is, so each wire has a model here: each
// byte handed takes kMicrosPerByte (31,250 baud, ten bits a byte: a DIN wire). The bytes are those the
// kernel's encoder puts on the wire: a channel message whose status byte is the one of the message
// before goes without it (running status); any other status ends that, a real-time byte or a system
// exclusive too (the encoder treats every system message so).
//
// A wire is fed by the output's readers that reach it: its own port's, and each reader that passes
// what it gets on to every reader behind it at once (Midi Through, or a chain of such), which then may
// take a message only when every wire behind it takes it. A wire reached by several paths (connected
// directly and through Midi Through, or behind two Midi Through ports, or behind one through two
// chains) gets every message once a path: it counts what each feeder hands it as often as that
// feeder reaches it, and no feeder hands it a message it cannot take. Behind kernel clients that pass
// events round in a loop (two Midi Through ports subscribed to each other), a message reaches it as
// often as the kernel's hop limit lets it go round to it, which the backend counts as the kernel
// passes it (three times behind two Midi Through ports that read each other): such a wire is paced
// as any other. Its buffer's room could not tell the copies instead: a driver that keeps a buffer of
// its own ahead of the wire (a serial port's 32 KB, a USB interface's transfers) takes bytes from it
// as they come, and its room then shows no more than a copy or two, or none, of what the wire has
// yet to send.
//
// Every copy fits. A message goes only when every copy of it fits what the wire's buffer has free by
// the model (what the wire has yet to send, the room's last reads included); one whose copies are
// more than the whole buffer never goes (tooLarge()). A system exclusive message goes whenever its
// copies fit, whatever is ahead: the output cannot keep it waiting (its lines hold channel
// messages), so it goes now or not at all.
//
// Kept busy, and not far ahead. What may be ahead on a wire (handed, and by the model not yet sent) is
// kBaseAheadMicros plus the worst lateness of the output's own drains in the last
// kLatenessMemoryMicros, within half the wire's buffer: a message handed now plays within that time,
// and a drain that comes as late as one did lately still finds the wire sending. While something
// waits for a wire the output drains again once half of the base went (a few messages a drain), and
// while a wire sends, its buffer's room is read every kRoomEveryMicros: what else is in it (another
// program's bytes, or ours where the wire is slower than the model) holds the output back too. An
// idle wire costs nothing.
//
// The output asks takes() before it hands a message and says handed() after; it says when it planned
// a drain and when one began, and reads a buffer's room when asked to. I/O-free: the clock is passed
// in (in microseconds, monotonic). Nothing is allocated but when the readers that feed a wire change.
// Main thread only (the output's).
//
// Limitation: another program that writes to the same port changes the encoder's running status
// unseen: each of its messages between two of ours costs the wire a byte the model does not count,
// until a read of the room shows it. A port that drains faster than a DIN wire (a synthesizer on USB
// without a DIN socket) is held to a DIN wire's speed; a USB-MIDI interface whose DIN socket sends
// every status byte is fed faster than that socket drains, and is held back by its buffer's room. The
// copies behind a loop are those of the kernel's hop limit as the backend knows it: a kernel that let
// events go round more often would have its wire fed more than the model counts, held back only by
// the room's reads (where the driver leaves its bytes in the buffer), and a system exclusive message
// that fills the buffer could lose a copy.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class KTMIDIWirePacer {
public:
    // The output's names for its readers.
    using ID = std::uint32_t;

    // A DIN wire: 31,250 baud, 10 bits a byte.
    static constexpr std::int64_t kMicrosPerByte = 320;
    // What may be ahead on a wire when drains come on time: about ten messages.
    static constexpr std::int64_t kBaseAheadMicros = 10000;
    // How long the lateness of a drain counts: at least half of this, at most all of it.
    static constexpr std::int64_t kLatenessMemoryMicros = 10'000'000;
    // How often a wire's buffer is read at most, while it sends or something waits for it.
    static constexpr std::int64_t kRoomEveryMicros = 20000;
    // A wire's buffer until its room was read: the kernel's rawmidi output buffer, by default.
    static constexpr std::size_t kDefaultBufferBytes = 4096;

    // A buffer's room in bytes, as the system shows it.
    struct Room {
        std::size_t free = 0;
        std::size_t size = 0;
    };
    // A reader that hands a wire what it is handed, as many times as it reaches the wire (once a path,
    // and as often as a loop on the way passes it round).
    struct Feeder {
        ID id = 0;
        unsigned int copies = 1;
    };
    // A message that can never go to a feeder: its copies on this wire take more bytes than its whole
    // buffer holds.
    struct TooLarge {
        ID wire = 0;
        unsigned int copies = 1;
        std::size_t bytes = 0;
        std::size_t bufferBytes = 0;
    };

    // The readers that feed a wire now: its own port's reader, and those it is behind. A wire that
    // comes starts idle, with no running status; one that is there keeps what it was handed, whoever
    // feeds it from now on.
    void feed(ID wire, std::span<const Feeder> feeders);
    // Wires for which known(wire) is false are no longer fed.
    template <class Known>
    void keepOnly(Known known);
    bool hasWires() const { return !wires_.empty(); }
    // Whether what is handed to feeder goes onto a wire.
    bool paces(ID feeder) const;
    // The bytes a message takes on a wire when it is handed next, once.
    std::size_t bytesOf(ID wire, std::span<const std::uint8_t> message) const;

    // A wire that can never take a message from feeder, however long it waited; empty: none.
    std::optional<TooLarge> tooLarge(ID feeder, std::span<const std::uint8_t> message) const;
    // Whether a message may be handed to feeder now: on each wire it feeds, every copy fits what the
    // buffer has free, and the copies fit in what may be ahead, or that wire is idle (copies longer
    // than that go alone), or the message is a system exclusive.
    bool takes(ID feeder, std::span<const std::uint8_t> message, std::int64_t now) const;
    // A message was handed to feeder now.
    void handed(ID feeder, std::span<const std::uint8_t> message, std::int64_t now);

    // Reads, where it is due, the buffer's room of each wire that sends or whose feeders have something
    // waiting (waits(feeder)): room(wire) gives it, empty where the system does not show it.
    template <class Waits, class ReadRoom>
    void lookAtRooms(std::int64_t now, Waits waits, ReadRoom room);
    // Whether a wire sends now, by the model, where the system shows its buffer's room.
    bool sending(std::int64_t now) const;
    // When the output is to drain next: for a wire whose feeders have something waiting, before what is
    // ahead runs short (behind a loop, when its room is to be read again); for one that sends, to read
    // its room. Empty: no need.
    template <class Waits>
    std::optional<std::int64_t> drainAt(std::int64_t now, Waits waits) const;

    // The output's timer is to drain at then; a drain began now (how late it came is kept).
    void planned(std::int64_t at) { plannedAt_ = at; }
    void drainBegins(std::int64_t now);
    // The worst lateness of the drains in the last kLatenessMemoryMicros (at least half of it).
    std::int64_t worstLateness(std::int64_t now) const;

private:
    struct Wire {
        ID id = 0;
        std::vector<Feeder> feeders;
        // When the wire will have sent what it was handed; the status of the last message handed.
        std::int64_t clearAt = 0;
        std::uint8_t runningStatus = 0;
        std::size_t bufferBytes = kDefaultBufferBytes;
        std::optional<std::int64_t> roomReadAt;
        bool roomShown = true;
    };
    const Wire* find(ID wire) const;
    static const Feeder* feederOf(const Wire& wire, ID feeder);
    template <class Waits>
    static bool waitsFor(const Wire& wire, Waits& waits);
    static std::size_t bytesOn(const Wire& wire, std::span<const std::uint8_t> message);
    // The bytes of copies of a message handed one after the other.
    static std::size_t bytesOn(const Wire& wire, std::span<const std::uint8_t> message, unsigned int copies);
    // The bytes of copies of a message handed at best: each after a message of its own status.
    static std::size_t leastBytes(std::span<const std::uint8_t> message, unsigned int copies);
    std::int64_t aheadMicros(const Wire& wire, std::int64_t now) const;
    static bool sends(const Wire& wire, std::int64_t now) { return wire.roomShown && wire.clearAt > now; }
    static bool roomDue(const Wire& wire, std::int64_t now)
    {
        return !wire.roomReadAt || now - *wire.roomReadAt >= kRoomEveryMicros;
    }
    static void roomRead(Wire& wire, const std::optional<Room>& room, std::int64_t now);

    std::vector<Wire> wires_;
    std::optional<std::int64_t> plannedAt_;
    // The worst lateness in the stretch of half the memory that began at stretchBegan_, and in the one
    // before it.
    std::array<std::int64_t, 2> worst_{};
    std::int64_t stretchBegan_ = 0;
};

template <class Known>
void KTMIDIWirePacer::keepOnly(Known known)
{
    std::erase_if(wires_, [&](const Wire& each) { return !known(each.id); });
}

template <class Waits>
bool KTMIDIWirePacer::waitsFor(const Wire& wire, Waits& waits)
{
    return std::any_of(wire.feeders.begin(), wire.feeders.end(), [&](const Feeder& each) { return waits(each.id); });
}

template <class Waits, class ReadRoom>
void KTMIDIWirePacer::lookAtRooms(std::int64_t now, Waits waits, ReadRoom room)
{
    for (Wire& wire : wires_)
        if (roomDue(wire, now) && (sends(wire, now) || waitsFor(wire, waits)))
            roomRead(wire, room(wire.id), now);
}

template <class Waits>
std::optional<std::int64_t> KTMIDIWirePacer::drainAt(std::int64_t now, Waits waits) const
{
    std::optional<std::int64_t> due;
    for (const Wire& wire : wires_) {
        std::optional<std::int64_t> at;
        if (waitsFor(wire, waits)) {
            // Once half of the base went: a few messages a drain, and a drain as late as the worst
            // lately still finds the other half (or what the buffer allows) on the wire.
            const std::int64_t ahead = aheadMicros(wire, now);
            at = wire.clearAt - ahead + std::min(ahead, kBaseAheadMicros) / 2;
        } else if (sends(wire, now)) {
            at = wire.roomReadAt ? *wire.roomReadAt + kRoomEveryMicros : now;
        }
        if (at)
            due = due ? std::min(*due, *at) : *at;
    }
    return due;
}
