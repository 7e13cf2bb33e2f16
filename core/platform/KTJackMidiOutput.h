#pragma once
// A virtual MIDI source on JACK, driven through libjack itself: a JACK client of its own with one
// MIDI output port ("<client>:<port>").
//
// Not through RtMidi: its JACK output tears its client down while that client is still active, so
// the end of an output raced JACK's process callback and could crash. Here the client is
// deactivated first; jack_deactivate() returns once the callback has finished and will not run
// again, and only then does anything the callback reads go away.
//
// Threads: send() (one thread at a time, the main thread in the running system) writes each
// message into a single-producer, single-consumer ring buffer without waiting; JACK's process
// thread moves whole messages from it into the port's buffer every cycle. A message the ring
// buffer cannot take (the server stalled or is gone) is refused at once.

#include "KTMIDIOutput.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

class KTJackMidiOutput : public KTMIDIOutput {
public:
    // Opens a client on the JACK server (never starting one) and keeps it, inactive, for one
    // output. Null, with why, when no server takes the client.
    static std::unique_ptr<KTJackMidiOutput> open(const QString& clientName, QString* why);
    ~KTJackMidiOutput() override;
    KTJackMidiOutput(const KTJackMidiOutput&) = delete;
    KTJackMidiOutput& operator=(const KTJackMidiOutput&) = delete;

    // Registers the output port and activates the client; the output then carries name and ID.
    KTMIDIResult publish(const QString& portName, std::int32_t uniqueID);
    // Connects the published port to another program's input port (its full name, "client:port").
    KTMIDIResult connectTo(const QString& destinationPort);

    QString name() const override { return name_; }
    std::int32_t uniqueID() const override { return uniqueID_; }
    KTMIDIResult send(std::span<const std::uint8_t> message) override;

    // A channel message is 3 bytes; this leaves room for short system-exclusive messages.
    static constexpr std::size_t kMaxMessageBytes = 1024;
    // About 6500 three-byte messages: far more than a controller sends between two JACK cycles.
    static constexpr std::size_t kRingBufferBytes = 32 * 1024;

private:
    // What JACK's process thread shares with this object (the callback's argument).
    struct Jack;
    explicit KTJackMidiOutput(std::unique_ptr<Jack> jack);

    std::unique_ptr<Jack> jack_;
    QString name_;
    std::int32_t uniqueID_ = 0;
};
