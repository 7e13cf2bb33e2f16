#pragma once
// Makes the MIDI port layer's client: the one place that picks a backend, and says which and why.
//
//   KTCENTRAL_MIDI_API=jack        JACK
//   otherwise                      the ALSA sequencer, or JACK when the sequencer cannot be opened
//
// When the chosen system cannot be reached, the client's start() fails with the reason and every
// send on it is dropped and reported as failed. Tests put their own backend in with setMakerForTesting.

#include "KTMIDIClient.h"

#include <functional>
#include <memory>

class KTMIDIClientFactory {
public:
    using Maker = std::function<std::unique_ptr<KTMIDIClient>(const QString& name, const QString& model,
                                                              const QString& manufacturer)>;

    static std::unique_ptr<KTMIDIClient> makeClient(const QString& name, const QString& model,
                                                    const QString& manufacturer);

    // Every client made afterwards comes from maker; an empty maker brings the system backends back.
    static void setMakerForTesting(Maker maker);
};
