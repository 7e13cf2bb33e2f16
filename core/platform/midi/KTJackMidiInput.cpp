/*
 * Opens a JACK client under a name apart from the program's own and registers one MIDI input port
 * on it. It then activates a process callback that stamps each incoming event with a time and
 * pushes it into queue_, which hands it on to the receiver. The destructor deactivates the client
 * before closing it, so no callback is still using the object when it goes. midiPorts lists the
 * MIDI ports of any open client.
 */
#include "KTJackMidiInput.h"

#include "KTJackClientNames.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cerrno>

KTJackMidiInput::KTJackMidiInput(const QString& portName, std::int32_t uniqueID, KTMIDIReceiver receiver)
    : portName_(portName), uniqueID_(uniqueID), queue_(portName, std::move(receiver))
{
}

std::unique_ptr<KTJackMidiInput> KTJackMidiInput::open(const QString& clientName, const QString& portName,
                                                       std::int32_t uniqueID, KTMIDIReceiver receiver, QString* why)
{
    // The object exists before its client, so every early return below drops input, and its
    // destructor closes a client that was already opened.
    std::unique_ptr<KTJackMidiInput> input(new KTJackMidiInput(portName, uniqueID, std::move(receiver)));
    unsigned status = 0;
    input->client_ = KTJackClientNames::open(clientName, KTJackClientNames::Naming::apart, &status);
    if (!input->client_) {
        *why = QStringLiteral("cannot open a JACK client (status 0x%1; is the JACK server running?)").arg(status, 0, 16);
        return nullptr;
    }
    input->port_ = jack_port_register(input->client_, portName.toUtf8().constData(), JACK_DEFAULT_MIDI_TYPE,
                                      JackPortIsInput, 0);
    if (!input->port_) {
        *why = QStringLiteral("JACK refused the MIDI input port \"%1\"").arg(portName);
        return nullptr;
    }
    // Read once here; process divides each event's frame offset by it.
    input->sampleRate_ = jack_get_sample_rate(input->client_);
    // The callback gets input.get(): the object must keep that address for as long as the client
    // is active, which the unique_ptr guarantees.
    if (jack_set_process_callback(input->client_, &KTJackMidiInput::process, input.get()) != 0
        || jack_activate(input->client_) != 0) {
        *why = QStringLiteral("JACK did not activate the MIDI input \"%1\"").arg(portName);
        return nullptr;
    }
    return input;
}

KTJackMidiInput::~KTJackMidiInput()
{
    if (!client_)
        return;
    // Returns once no process cycle runs for this client and none will; only then may it go.
    jack_deactivate(client_);
    jack_client_close(client_);
}

QString KTJackMidiInput::fullPortName() const
{
    return port_ ? QString::fromUtf8(jack_port_name(port_)) : QString();
}

KTMIDIResult KTJackMidiInput::connectFrom(const QString& sourcePortName)
{
    const int result = jack_connect(client_, sourcePortName.toUtf8().constData(), jack_port_name(port_));
    // EEXIST counts as success, because the two ports are already connected.
    if (result != 0 && result != EEXIST)
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed,
                                     QStringLiteral("JACK cannot connect \"%1\" to \"%2\" (%3)")
                                         .arg(sourcePortName, fullPortName())
                                         .arg(result));
    return {};
}

QStringList KTJackMidiInput::midiPorts(_jack_client* client, bool sources)
{
    QStringList names;
    if (!client)
        return names;
    // A source feeds an input through its output port, so sources selects JackPortIsOutput. A null
    // name pattern matches every port of MIDI type.
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                        sources ? JackPortIsOutput : JackPortIsInput);
    if (!ports)
        return names;
    for (const char** port = ports; *port; ++port)
        names.append(QString::fromUtf8(*port));
    jack_free(ports);
    return names;
}

int KTJackMidiInput::process(unsigned int frames, void* input)
{
    auto* self = static_cast<KTJackMidiInput*>(input);
    void* buffer = jack_port_get_buffer(self->port_, frames);
    if (!buffer)
        return 0;
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    if (count == 0)
        return 0;
    // An event's time is its frame within the cycle: the clock's tick intervals keep their
    // spacing, also when several ticks arrive in one cycle.
    const jack_time_t cycleStart = jack_frames_to_time(self->client_, jack_last_frame_time(self->client_));
    // The current JACK time minus cycleStart is how many microseconds ago the cycle began. That
    // gap is taken through int64, so it stays signed, and is subtracted in seconds from the
    // reference-date now. For example, a cycle that began 1500 µs ago gives now − 0.0015.
    const double cycleStartTime = KTMIDIEvent::referenceDateNow() - static_cast<double>(static_cast<std::int64_t>(jack_get_time() - cycleStart)) / 1e6;
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        // An event that cannot be read is skipped; the events after it are still read by their own
        // index.
        if (jack_midi_event_get(&event, buffer, i) != 0)
            continue;
        // Frame 480 at 48000 Hz lies 0.01 s after the cycle start. A zero rate puts every event at
        // the start.
        const double offset = self->sampleRate_ > 0 ? static_cast<double>(event.time) / self->sampleRate_ : 0.0;
        self->queue_.push({event.buffer, event.size}, cycleStartTime + offset);
    }
    return 0;
}
