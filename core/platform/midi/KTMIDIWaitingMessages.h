#pragma once
// The messages a MIDI output could not hand to the MIDI system at once, kept in order until the
// system takes messages again. I/O-free; used from one thread (the main thread).
//
// Bounded without losing what a musician hears last:
// - a control change or pitch bend replaces the waiting one of the same channel and controller:
//   the newest value wins and takes the back of the line, so what goes out is always a part of
//   what was sent, in the order it was sent, and each control needs one place at most
//   (16 × 128 controllers + 16 bends);
// - every other message (notes, program changes, ...) waits in order in kOrderedPlaces places, the
//   last kNoteOffPlaces of which only note-offs may take: a flood of other messages cannot keep a
//   sounding note from being ended. A note-off whose note-on found no place is dropped with it,
//   unless the line drained first (then it may go out at once, unseen here, and nothing may be
//   left to take a later note-off of that note for it).
// Only what still finds no place is dropped, and counted. Every place is made with the object:
// nothing is allocated per message.
//
// Limitation: only messages of up to 3 bytes (every channel message) can wait; a longer one
// (system exclusive) that cannot go out at once is dropped.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class KTMIDIWaitingMessages {
public:
    enum class Taken {
        waiting,   // it waits at the back of the line
        replaced,  // it replaced the waiting value of its control (and waits at the back)
        dropped,   // no place holds it
    };

    static constexpr std::size_t kControlPlaces = 16 * 128 + 16;
    static constexpr std::size_t kOrderedPlaces = 4096;
    static constexpr std::size_t kNoteOffPlaces = 2048;
    static constexpr std::size_t kMaxMessageBytes = 3;

    KTMIDIWaitingMessages();

    Taken push(std::span<const std::uint8_t> message);
    bool empty() const { return head_ == kNone; }
    std::size_t size() const { return size_; }
    // The oldest waiting message; only when not empty. Valid until the next push or pop.
    std::span<const std::uint8_t> front() const;
    void pop();
    // Drops everything waiting, counted as dropped (the output will never take it).
    void dropAll();
    // Messages dropped since the object was made.
    std::uint64_t dropped() const { return dropped_; }

private:
    static constexpr std::int32_t kNone = -1;
    struct Place {
        std::array<std::uint8_t, kMaxMessageBytes> bytes{};
        std::uint8_t length = 0;
        bool waiting = false;
        std::int32_t previous = kNone;
        std::int32_t next = kNone;
    };

    void append(std::int32_t index, std::span<const std::uint8_t> message);
    void unlink(std::int32_t index);

    // Places 0 .. kControlPlaces-1 belong to one control each (channel × 128 + controller, then the
    // 16 bends); the ordered places follow, handed out from freeOrdered_.
    std::vector<Place> places_;
    std::vector<std::int32_t> freeOrdered_;
    std::bitset<16 * 128> noteOnDropped_;
    std::int32_t head_ = kNone;
    std::int32_t tail_ = kNone;
    std::size_t size_ = 0;
    std::size_t orderedWaiting_ = 0;
    std::uint64_t dropped_ = 0;
};
