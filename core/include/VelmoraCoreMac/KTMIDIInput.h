#pragma once
// Something this process receives MIDI through: a virtual destination it publishes, or one port of
// a connection that reads another program's source. Backends implement it. What it receives
// reaches the receiver it was made with, on the main thread (KTMIDIReceiveQueue).
//
// Destroying it stops the MIDI library from delivering to it first, so that no library thread
// still runs its callback once it is gone.

#include <QString>

#include <cstdint>

class KTMIDIInput {
public:
    virtual ~KTMIDIInput() = default;

    // The name other programs see (for a virtual destination, its port name).
    virtual QString name() const = 0;
    // The endpoint's unique ID; 0 when it has none.
    virtual std::int32_t uniqueID() const = 0;
};
