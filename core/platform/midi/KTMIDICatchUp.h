#pragma once
// What a reader must get again after the MIDI system threw its queue away. On the ALSA sequencer a
// reader whose input queue overflowed loses, at its next read, everything it had not read yet; the
// sender learns of the overflow (its event is refused) but not how much the reader had read.
//
// The rule. Of the messages last handed to the reader, those it may have lost are the last ones
// that fit its queue (at most kHistory, the kernel's largest). Before anything else it gets:
// - a note off for each note released among them; a note that began among them is not played late;
// - then, in the order they were sent: the newest value of each controller, the newest program
//   change of each channel with the bank select that was in effect for it, and the newest pitch
//   bend and channel pressure of each channel.
// A repeated note off or value does no harm; a lost one leaves a note sounding or a control wrong.
// What the catch-up itself hands may be lost again (the reader overflows once more): it is counted
// among the messages handed, with its first place in the order, so a new catch-up holds it again.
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

    KTMIDICatchUp();

    // The reader took this message (one it was sent, not one of front()).
    void handed(std::span<const std::uint8_t> message);
    // The reader's queue is thrown away: of the messages handed since the last call, the last
    // atMost may never reach it. What they leave to catch up on joins what is still to go.
    void lost(std::size_t atMost);

    bool empty() const { return next_ >= out_.size(); }
    std::size_t size() const { return out_.size() - next_; }
    // The next message to hand; only when not empty. Valid until the next call that changes this.
    std::span<const std::uint8_t> front() const;
    // The reader took front().
    void pop();
    // Nothing more to catch up on, and nothing handed is remembered (the reader went).
    void clear();

private:
    static constexpr std::size_t kChannels = 16;
    static constexpr std::size_t kControls = kChannels * 128;

    struct Message {
        std::array<std::uint8_t, 3> bytes{};
        std::uint8_t length = 0;
        // When it was first sent (1, 2, ...); 0: none.
        std::uint64_t order = 0;
    };
    // What one catch-up message settles when it goes out.
    enum class Settles : std::uint8_t { nothing, note, control, program, bend, pressure };
    struct Outgoing {
        Message message;
        Settles settles = Settles::nothing;
        std::uint16_t index = 0;
        // Among messages of one place in the order: bank selects (0, 1) before their program change (2).
        std::uint8_t rank = 0;
    };
    struct Program {
        std::uint64_t order = 0;
        std::uint8_t program = 0;
        // The bank select (controllers 0 and 32) sent before it among the lost messages; -1: none.
        std::int16_t bankMSB = -1;
        std::int16_t bankLSB = -1;
    };

    void remember(const Message& message);
    void fold(const Message& message, std::array<std::int16_t, kChannels>& bankMSB, std::array<std::int16_t, kChannels>& bankLSB);
    void rebuild();

    // The last kHistory messages handed, oldest first from historyStart_.
    std::vector<Message> history_;
    std::size_t historyStart_ = 0;
    std::size_t historyCount_ = 0;
    std::uint64_t sent_ = 0;

    // What is still to catch up on.
    std::bitset<kControls> release_;
    std::vector<Message> controls_;
    std::array<Program, kChannels> programs_{};
    std::array<Message, kChannels> bends_{};
    std::array<Message, kChannels> pressures_{};

    // The catch-up in the order it goes out, from next_.
    std::vector<Outgoing> out_;
    std::size_t next_ = 0;
};
