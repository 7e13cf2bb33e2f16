#pragma once
// One place MIDI messages can be sent to: a virtual source this process publishes, or (later) a
// connection to another program's port. Backends implement it; the MIDI engine only sends.

#include "KTMIDIResult.h"
#include "VelmoraCoreMacExport.h"

#include <QString>

#include <cstdint>
#include <span>

class VELMORA_EXPORT KTMIDIOutput {
public:
    virtual ~KTMIDIOutput() = default;

    // The name other programs see (for a virtual source, its port name).
    virtual QString name() const = 0;
    // The endpoint's unique ID; 0 when it has none.
    virtual std::int32_t uniqueID() const = 0;

    // Hands one complete MIDI message to the MIDI system. Never waits on the system: a message that
    // cannot go out at once is dropped and reported as a failure (Code::sendFailed). Success means
    // the system took the message; nothing reports whether another program read it.
    // Called from one thread at a time (the main thread in the running system).
    virtual KTMIDIResult send(std::span<const std::uint8_t> message) = 0;
};
