#include "KTJackMidiOutput.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// A message in the ring buffer: its length, then its bytes, written in one piece so that JACK's
// thread never sees the length without the bytes.
using MessageLength = std::uint16_t;
static_assert(KTJackMidiOutput::kMaxMessageBytes <= std::numeric_limits<MessageLength>::max());

KTMIDIResult sendFailure(const QString& why)
{
    return KTMIDIResult::failure(KTMIDIResult::Code::sendFailed, why);
}

}  // namespace

struct KTJackMidiOutput::Jack {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = nullptr;
    bool active = false;
    // Set on a JACK thread when the server ends the client.
    std::atomic<bool> serverGone{false};

    Jack() = default;
    Jack(const Jack&) = delete;
    Jack& operator=(const Jack&) = delete;

    ~Jack()
    {
        if (client) {
            // Once deactivated the process callback has finished and is not called again; closing
            // then ends the client's threads. Only after that do the port and the ring buffer go.
            if (active)
                jack_deactivate(client);
            jack_client_close(client);
        }
        if (ring)
            jack_ringbuffer_free(ring);
    }

    // JACK's process thread: whole messages from the ring buffer into the port's buffer, all at the
    // start of the cycle, in order.
    static int process(jack_nframes_t frames, void* argument)
    {
        auto* jack = static_cast<Jack*>(argument);
        void* buffer = jack_port_get_buffer(jack->port, frames);
        jack_midi_clear_buffer(buffer);
        bool wrote = false;
        MessageLength length = 0;
        while (jack_ringbuffer_read_space(jack->ring) >= sizeof length) {
            jack_ringbuffer_peek(jack->ring, reinterpret_cast<char*>(&length), sizeof length);
            if (jack_ringbuffer_read_space(jack->ring) < sizeof length + length)
                break;
            jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, length);
            // The port's buffer is full for this cycle: the rest waits for the next one.
            if (!event && wrote)
                break;
            jack_ringbuffer_read_advance(jack->ring, sizeof length);
            if (event) {
                jack_ringbuffer_read(jack->ring, reinterpret_cast<char*>(event), length);
                wrote = true;
            } else {
                // Too large even for an empty port buffer: it would never go out.
                jack_ringbuffer_read_advance(jack->ring, length);
            }
        }
        return 0;
    }

    static void serverShutDown(jack_status_t, const char*, void* argument)
    {
        static_cast<Jack*>(argument)->serverGone.store(true, std::memory_order_release);
    }
};

std::unique_ptr<KTJackMidiOutput> KTJackMidiOutput::open(const QString& clientName, QString* why)
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open(clientName.toUtf8().constData(), JackNoStartServer, &status);
    if (!client) {
        *why = (status & JackServerFailed) ? QStringLiteral("JACK server not running?")
                                           : QStringLiteral("JACK refused the client (status 0x%1)").arg(unsigned(status), 0, 16);
        return nullptr;
    }
    auto jack = std::make_unique<Jack>();
    jack->client = client;
    return std::unique_ptr<KTJackMidiOutput>(new KTJackMidiOutput(std::move(jack)));
}

KTJackMidiOutput::KTJackMidiOutput(std::unique_ptr<Jack> jack) : jack_(std::move(jack))
{
}

KTJackMidiOutput::~KTJackMidiOutput() = default;

KTMIDIResult KTJackMidiOutput::publish(const QString& portName, std::int32_t uniqueID)
{
    Jack& jack = *jack_;
    const auto refused = [&](const QString& why) {
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed, why);
    };
    if (jack.active)
        return refused(QStringLiteral("the JACK client already publishes \"%1\"").arg(name_));
    jack.ring = jack_ringbuffer_create(kRingBufferBytes);
    if (!jack.ring)
        return refused(QStringLiteral("no memory for the JACK output's buffer"));
    jack.port = jack_port_register(jack.client, portName.toUtf8().constData(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!jack.port)
        return refused(QStringLiteral("JACK refused the port \"%1\"").arg(portName));
    jack_set_process_callback(jack.client, &Jack::process, &jack);
    jack_on_info_shutdown(jack.client, &Jack::serverShutDown, &jack);
    if (jack_activate(jack.client) != 0)
        return refused(QStringLiteral("cannot activate the JACK client"));
    jack.active = true;
    name_ = portName;
    uniqueID_ = uniqueID;
    return {};
}

KTMIDIResult KTJackMidiOutput::connectTo(const QString& destinationPort)
{
    const auto refused = [&](const QString& why) {
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed, why);
    };
    if (!jack_->active)
        return refused(QStringLiteral("the JACK output is not published"));
    const int result = jack_connect(jack_->client, jack_port_name(jack_->port), destinationPort.toUtf8().constData());
    if (result != 0 && result != EEXIST)
        return refused(QStringLiteral("JACK cannot connect \"%1\" to \"%2\"").arg(name_, destinationPort));
    return {};
}

KTMIDIResult KTJackMidiOutput::send(std::span<const std::uint8_t> message)
{
    Jack& jack = *jack_;
    if (message.empty() || message.size() > kMaxMessageBytes)
        return sendFailure(QStringLiteral("a MIDI message of %1 bytes cannot go out").arg(message.size()));
    if (jack.serverGone.load(std::memory_order_acquire))
        return sendFailure(QStringLiteral("the JACK server has shut down; message dropped"));
    const std::size_t size = sizeof(MessageLength) + message.size();
    if (!jack.active || jack_ringbuffer_write_space(jack.ring) < size)
        return sendFailure(QStringLiteral("the JACK output is not keeping up (is the JACK server still running?); "
                                          "message dropped"));
    std::array<char, sizeof(MessageLength) + kMaxMessageBytes> record;
    const auto length = static_cast<MessageLength>(message.size());
    std::memcpy(record.data(), &length, sizeof length);
    std::memcpy(record.data() + sizeof length, message.data(), message.size());
    jack_ringbuffer_write(jack.ring, record.data(), size);
    return {};
}
