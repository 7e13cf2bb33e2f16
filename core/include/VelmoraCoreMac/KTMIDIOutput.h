#pragma once
// One place MIDI messages can be sent to: a virtual source this process publishes, or (later) a
// connection to another program's port. Backends implement it; the MIDI engine only sends.

#include "KTMIDIResult.h"
#include "VelmoraCoreMacExport.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>

class VELMORA_EXPORT KTMIDIOutput {
public:
    virtual ~KTMIDIOutput() = default;

    // The name other programs see (for a virtual source, its port name).
    virtual QString name() const = 0;
    // The endpoint's unique ID; 0 when it has none.
    virtual std::int32_t uniqueID() const = 0;

    // Hands one complete MIDI message to the MIDI system. Never waits on the system. Success means
    // the system took the message, or (isWaiting()) that the output keeps it until the system can
    // take it: a control change or pitch bend waiting there gives way to a newer value of the same
    // control, so the last value of each control always goes out. A message nothing can hold (the
    // system is gone, or no waiting place is left) is a failure (Code::sendFailed). Nothing reports
    // whether another program read it. Called from one thread at a time (the main thread in the
    // running system).
    virtual KTMIDIResult send(std::span<const std::uint8_t> message) = 0;

    // Called on the main thread for each waiting message as it goes out (after send() said it
    // waits), with its bytes; not for messages that went out at once. Empty: nobody is told.
    using SentLaterHandler = std::function<void(std::span<const std::uint8_t> message)>;
    void setSentLaterHandler(SentLaterHandler handler) { sentLater_ = std::move(handler); }
    bool hasSentLaterHandler() const { return static_cast<bool>(sentLater_); }

protected:
    void reportSentLater(std::span<const std::uint8_t> message) const
    {
        if (sentLater_)
            sentLater_(message);
    }

private:
    SentLaterHandler sentLater_;
};
