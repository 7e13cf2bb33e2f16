#pragma once
// A MIDI output whose messages wait, instead of being dropped, while the MIDI system cannot take
// them (a full buffer, a slow reader, a client still opening): backends say whether the system took
// one message now, and call drainWaiting() once it may take more.
//
// Once anything waits, every later message waits behind it, so a newer value of a control never
// overtakes an older one. What waits is KTMIDIWaitingMessages: in order and bounded, where a
// fader's (continuous controller's, pitch bend's) newest value replaces its waiting one unless a
// message whose order matters on that channel (a note, a program change, a bank select, a pedal)
// waits between them. A message that finds no place is dropped and counted; one rate-limited line
// says how many.
//
// Main thread only (send, drain and the backend's wake-up all run there).

#include "KTLogRateLimiter.h"
#include "KTMIDIOutput.h"
#include "KTMIDIWaitingMessages.h"

#include <QString>

class KTMIDIBufferedOutput : public KTMIDIOutput {
public:
    KTMIDIResult send(std::span<const std::uint8_t> message) final;
    // Messages waiting now.
    std::size_t waitingCount() const { return waiting_.size(); }

protected:
    enum class Handed {
        taken,    // the system took it
        full,     // the system cannot take it now, but will
        refused,  // the system will never take it (why says so)
    };
    // One attempt to hand a message to the MIDI system, without waiting.
    virtual Handed hand(std::span<const std::uint8_t> message, QString* why) = 0;
    // Something waits: arrange for drainWaiting() once the system may take messages again.
    virtual void waitForRoom() = 0;

    // Hands waiting messages over, oldest first, until the system is full again (then waitForRoom()
    // is called again) or none is left. Each one that goes out is reported (reportSentLater).
    void drainWaiting();
    // The system will never take what waits: it is dropped, with why in the line.
    void dropWaiting(const QString& why);
    bool hasWaiting() const { return !waiting_.empty(); }

private:
    void logDropped(const QString& why);

    KTMIDIWaitingMessages waiting_;
    std::uint64_t droppedLogged_ = 0;
    KTLogRateLimiter dropLimiter_;
};
