#pragma once
// The messages a MIDI output could not hand to the MIDI system at once, kept in order until the
// system takes messages again. I/O-free; used from one thread (the main thread).
//
// Bounded without losing what a musician hears last, and without changing what the music means:
// - a fader (a continuous controller or a pitch bend: only its latest value counts) thins out.
//   A newer value replaces the newest waiting value of its channel and controller and takes the
//   back of the line, so what goes out is always a part of what was sent, in the order it was
//   sent. It replaces it only when no message whose order matters waits behind it on that channel:
//   moved to the back it would fall behind that message, left where it is it would pass it. Then
//   it waits in a place of its own at the back instead, and later values replace that one. Each
//   fader has one place of its own (16 × 128 controllers + 16 bends) and takes further ones from
//   the ordered places. Faders of other controllers and other channels' messages may be passed.
// - every other message waits in order in the ordered places (kOrderedPlaces, or as many as the
//   output gives a line that may hold seconds of notes): notes, program changes, pressure,
//   and the controllers whose meaning depends on what comes before or after them (bank select, data
//   entry and increment, the parameter numbers, the switches such as the sustain pedal, the channel
//   mode messages): a program is chosen in the bank selected before it, a data entry sets the
//   parameter numbered before it, a pedal holds the notes played while it is down. The last
//   kNoteOffPlaces only note-offs may take: a flood of other messages cannot keep a sounding note
//   from being ended. A note-off whose note-on found no place is dropped with it, unless the line
//   drained first (then it may go out at once, unseen here, and nothing may be left to take a
//   later note-off of that note for it).
// Only what still finds no place is dropped, and counted. A fader's newer value always finds one:
// when it needs a place of its own and none is left, it replaces its newest waiting value as
// above even past a message whose order matters (the older value counts as dropped), so a fader
// still ends on its last value. Every place is made with the object: nothing is allocated per
// message.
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
        waiting,  // it waits at the back of the line
        replaced,  // it replaced the newest waiting value of its fader (and waits at the back)
        dropped,  // no place holds it
    };

    static constexpr std::size_t kControlPlaces = 16 * 128 + 16;
    static constexpr std::size_t kOrderedPlaces = 4096;
    // One for each key of each channel: every note sounding can be ended.
    static constexpr std::size_t kNoteOffPlaces = 2048;
    static constexpr std::size_t kMaxMessageBytes = 3;

    // orderedPlaces: more than kNoteOffPlaces.
    explicit KTMIDIWaitingMessages(std::size_t orderedPlaces = kOrderedPlaces);
    std::size_t orderedPlaces() const { return orderedPlaces_; }

    // tag: the caller's own mark for the message, given back by frontTag(); a newer value that
    // replaces a waiting one brings its own.
    Taken push(std::span<const std::uint8_t> message, std::uint64_t tag = 0);
    bool empty() const { return head_ == kNone; }
    std::size_t size() const { return size_; }
    // The oldest waiting message; only when not empty. Valid until the next push or pop.
    std::span<const std::uint8_t> front() const;
    std::uint64_t frontTag() const { return places_[head_].tag; }
    void pop();
    // Calls each(message, tag) for every waiting message, oldest first.
    template <class Each>
    void forEach(Each each) const
    {
        for (std::int32_t index = head_; index != kNone; index = places_[index].next)
            each(std::span<const std::uint8_t>(places_[index].bytes.data(), places_[index].length), places_[index].tag);
    }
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
        // The fader whose value this is, or kNone.
        std::int32_t control = kNone;
        // For a fader's value: orderedTaken_ of its channel when the value took the back of the
        // line. While it waits, a different count means that a message whose order matters waits
        // behind it (what went in after it cannot have gone out before it).
        std::uint32_t orderedBefore = 0;
        std::uint64_t tag = 0;
        std::int32_t previous = kNone;
        std::int32_t next = kNone;
    };

    Taken pushValue(std::int32_t control, std::uint8_t channel, std::span<const std::uint8_t> message, std::uint64_t tag);
    // Takes one of the ordered places, or kNone when none is left; only a note-off may take one of
    // the last kNoteOffPlaces (a fader's further value is no note-off).
    std::int32_t takeOrderedPlace(bool noteOff);
    void append(std::int32_t index, std::span<const std::uint8_t> message, std::uint64_t tag);
    void unlink(std::int32_t index);

    // Places 0 .. kControlPlaces-1 belong to one fader each (channel × 128 + controller, then the
    // 16 bends; the places of controllers whose order matters stay unused); the ordered places
    // follow, handed out from freeOrdered_.
    std::size_t orderedPlaces_;
    std::vector<Place> places_;
    std::vector<std::int32_t> freeOrdered_;
    // The newest waiting value of each fader (the place a newer value may replace), or kNone.
    std::vector<std::int32_t> newest_;
    // Per channel: the messages whose order matters that took a place so far.
    std::array<std::uint32_t, 16> orderedTaken_{};
    std::bitset<16 * 128> noteOnDropped_;
    std::int32_t head_ = kNone;
    std::int32_t tail_ = kNone;
    std::size_t size_ = 0;
    std::size_t orderedPlacesTaken_ = 0;
    std::uint64_t dropped_ = 0;
};
