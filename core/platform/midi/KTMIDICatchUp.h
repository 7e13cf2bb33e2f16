#pragma once
// What a reader must get again after the MIDI system threw its queue away. On the ALSA sequencer a
// reader whose input queue overflowed loses, at its next read, everything it had not read yet; the
// sender learns of the overflow (its event is refused) but not how much the reader had read.
//
// The rule. Of the messages last handed to the reader, those it may have lost are the last ones
// that fit its queue (at most kHistory, the kernel's largest): the lost stretch. The catch-up
// replays the lost stretch in the order it was sent, with only what a reader that lost nothing
// would not need left out:
// - a note on is not played late; of a note's note offs only its last goes again, and none when the
//   note was struck again after it (its own note off is still to come);
// - a fader (any other controller), pitch bend, channel pressure and program change go again with
//   their newest value only, in that value's place;
// - everything whose order matters goes again, each in its place: the switches (a pedal that went
//   up and down ends the notes it held), bank selects, parameter numbers, data entries, increments
//   and decrements, channel mode messages.
// So the reader ends where a reader that lost nothing would be, but for the notes that began in the
// lost stretch. What the catch-up itself hands may be lost again: it is counted among the messages
// handed, with its first place in the order, so a new catch-up holds it again.
//
// Limitation: a reader that read the stretch after all (one asleep in a read when another program
// overflowed its queue takes what was queued) gets all of it again; only data increments and
// decrements among it then count twice.
//
// I/O-free; one thread. Every place is made with the object: nothing is allocated per message.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class KTMIDICatchUp {
public:
    // SNDRV_SEQ_MAX_CLIENT_EVENTS: no reader's input queue holds more events.
    static constexpr std::size_t kHistory = 2000;
    // What one catch-up holds at most: a catch-up lost again before it went out whole joins the
    // next lost stretch. Past this the oldest of it is left out.
    static constexpr std::size_t kMaxCatchUp = 2 * kHistory;

    KTMIDICatchUp();

    // The reader took this message (one it was sent, not one of front()).
    void handed(std::span<const std::uint8_t> message);
    // What another reader was handed becomes what this one was: the last atMost of its history.
    void takeHistory(const KTMIDICatchUp& from, std::size_t atMost);
    // The reader's queue is thrown away: of the messages handed since the last call, the last
    // atMost may never reach it. What they leave to catch up on joins what is still to go.
    void lost(std::size_t atMost);

    bool empty() const { return next_ >= out_.size(); }
    std::size_t size() const { return out_.size() - next_; }
    // The next message to hand; only when not empty. Valid until the next call that changes this.
    std::span<const std::uint8_t> front() const;
    // A message still to go that may go twice, and earlier than its place, without harm: a note off
    // (the catch-up holds note ons of velocity 0 as note offs), a fader, bend or pressure value.
    // Empty when there is none.
    std::span<const std::uint8_t> probe() const;
    // The reader got message by another way (a reader behind one that passes messages on): what of
    // the catch-up it makes stale is left out (an older value of the same fader, bend, pressure or
    // program; a note off of the same note).
    void supersede(std::span<const std::uint8_t> message);
    // The reader took front(), or never will (it declined it).
    void pop();
    // Nothing more to catch up on, and nothing handed is remembered (the reader went).
    void clear();

private:
    static constexpr std::size_t kChannels = 16;
    static constexpr std::size_t kSlots = kChannels * 128;

    struct Message {
        std::array<std::uint8_t, 3> bytes{};
        std::uint8_t length = 0;
        // When it was first sent (1, 2, ...).
        std::uint64_t order = 0;
    };

    void remember(const Message& message);
    // Whether the catch-up needs message, the newer ones of the stretch seen already.
    bool keeps(const Message& message);

    // The last kHistory messages handed, oldest first from historyStart_.
    std::vector<Message> history_;
    std::size_t historyStart_ = 0;
    std::size_t historyCount_ = 0;
    std::uint64_t sent_ = 0;

    // The catch-up in the order it goes out, from next_.
    std::vector<Message> out_;
    std::size_t next_ = 0;
    // Where a catch-up is put together; its size is reserved once.
    std::vector<Message> work_;
    // While one is put together, newest first: what a newer message of the stretch settled already.
    std::bitset<kSlots> noteSeen_;
    std::bitset<kSlots> controlSeen_;
    std::bitset<kChannels> programSeen_;
    std::bitset<kChannels> bendSeen_;
    std::bitset<kChannels> pressureSeen_;
};
