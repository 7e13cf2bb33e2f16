#pragma once
// The MIDI port layer on Linux: the ALSA sequencer or JACK.
//
// Each port has a client of its own, so every virtual output is a separate ALSA/JACK client named
// after this client, with one port named as asked ("Velmora Rezerud" / "Velmora Rezerud Output").
// On JACK no two clients share a name: this client's name goes to the virtual output, and its
// other JACK clients are named apart from it ("Velmora Rezerud-01", ...; see KTJackClientNames).
// ALSA and JACK know nothing of unique IDs or of a model and manufacturer: an output carries the ID
// it was given (or a random one) only so that the stored number survives, and the model and
// manufacturer stay on the client object.
//
// Receiving: each input (a virtual destination, or one port of a connection to another program's
// source) is a client of its own too: KTAlsaMidiInput over RtMidi on ALSA, KTJackMidiInput over
// libjack on JACK. Listing: KTAlsaPorts on alsa-lib (the listing an ALSA output finds its
// destination in), libjack on JACK. ALSA and JACK know ports, not devices or entities, and no
// unique IDs: another program's port is given a number made from its name (the same each time that
// program publishes it), and this client's own virtual endpoints the numbers they were given. The
// ports of this client's connections are not listed: they are the means of a connection, not
// endpoints; nor is a JACK output's port while it opens (KTJackMidiOutput::kOpeningPortName).
//
// Sending: on alsa-lib and libjack themselves, not through RtMidi. An ALSA output is a
// KTAlsaMidiOutput (RtMidi leaves events the sequencer refused in alsa-lib's buffer, unseen, until
// the next send); a JACK output is a KTJackMidiOutput (RtMidi's JACK output can be torn down under
// its own process callback, and waits, spinning, while its ring buffer is full).

#include "KTMIDIClient.h"

class KTLinuxMidiClient : public KTMIDIClient {
public:
    enum class Api { alsa, jack };

    KTLinuxMidiClient(Api api, const QString& name, const QString& model, const QString& manufacturer);
    ~KTLinuxMidiClient() override;

    Api api() const { return api_; }
    QString backendName() const override;

    // Whether a client of this API can be opened now; when not, why. Opens and closes a client, and
    // writes nothing to stderr.
    static bool canOpen(Api api, QString* why);

protected:
    KTMIDIResult startClient() override;
    KTMIDIResult createVirtualOutput(const QString& displayName, std::optional<std::int32_t> uniqueID,
                                     std::shared_ptr<KTMIDIOutput>& created) override;
    KTMIDIResult createVirtualInput(const QString& displayName, std::optional<std::int32_t> uniqueID,
                                    KTMIDIReceiver receiver, std::shared_ptr<KTMIDIInput>& created) override;
    KTMIDIResult connectSource(const KTMIDIEndpoint& source, const QString& portName, KTMIDIReceiver receiver,
                               std::shared_ptr<KTMIDIInput>& created) override;
    KTMIDIResult connectDestination(const KTMIDIEndpoint& destination, const QString& portName,
                                    std::shared_ptr<KTMIDIOutput>& created) override;
    QList<KTMIDIEndpoint> listSources() const override;
    QList<KTMIDIEndpoint> listDestinations() const override;

private:
    // The system's ports that read (sources true) or write, as endpoints.
    QList<KTMIDIEndpoint> listPorts(bool sources) const;
    // The failure of a client that would not open, with why.
    KTMIDIResult notOpened(KTMIDIResult::Code code, const QString& why) const;

    struct Private;
    std::unique_ptr<Private> d;
    Api api_;
};
