/*
 * Runs a JACK client with one MIDI output port and feeds it from a byte ring filled by send().
 * Each message is stored as one length byte followed by its bytes. The process callback, on JACK's
 * thread, moves every whole message in the ring into the port's buffer for that cycle. The port is
 * registered and the callback set before activation; the destructor deactivates the client before
 * it frees the ring, so the callback never sees the ring go away.
 */
#include "JackMidiSource.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

namespace velmora::test {

namespace {

jack_ringbuffer_t* ring(void* queue)
{
    return static_cast<jack_ringbuffer_t*>(queue);
}

}  // namespace

JackMidiSource::JackMidiSource(const QString& clientName)
{
    jack_status_t status{};
    // JackNoStartServer: the client only joins a server that is already running and never launches
    // one.
    client_ = jack_client_open(clientName.toUtf8().constData(), JackNoStartServer, &status);
    if (!client_) {
        // The status bits are shown in hex, for example 0x11 when the open fails.
        error_ = QStringLiteral("cannot open the JACK client (status 0x%1)").arg(static_cast<unsigned>(status), 0, 16);
        return;
    }
    // One ring buffer of 64 KiB holds every message until a process cycle takes it, one length
    // byte plus up to 255 bytes each.
    queue_ = jack_ringbuffer_create(64 * 1024);
    // Set before the client is active, so the process callback only ever reads it.
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!port_ || jack_set_process_callback(client_, &JackMidiSource::process, this) != 0 || jack_activate(client_) != 0) {
        error_ = QStringLiteral("JACK refused the MIDI output port");
        // A null port makes isOpen() false, makes send() refuse, and makes the callback do
        // nothing, even if the client itself is open.
        port_ = nullptr;
    }
}

JackMidiSource::~JackMidiSource()
{
    if (client_) {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    if (queue_)
        jack_ringbuffer_free(ring(queue_));
}

QString JackMidiSource::portName() const
{
    return port_ ? QString::fromUtf8(jack_port_name(port_)) : QString();
}

bool JackMidiSource::send(const QByteArray& message)
{
    // The length is stored in a single byte, so 255 is the largest message the ring can describe.
    if (!port_ || message.isEmpty() || message.size() > 255)
        return false;
    // Nothing is written unless the length byte and the whole message fit, so the reader never
    // finds half a message.
    if (jack_ringbuffer_write_space(ring(queue_)) < static_cast<size_t>(message.size()) + 1)
        return false;
    // A size of 200 is stored as the byte 0xC8 and read back as 200 by process(), which peeks into
    // an unsigned char.
    const auto length = static_cast<char>(message.size());
    jack_ringbuffer_write(ring(queue_), &length, 1);
    jack_ringbuffer_write(ring(queue_), message.constData(), static_cast<size_t>(message.size()));
    return true;
}

int JackMidiSource::process(unsigned int frames, void* source)
{
    auto* self = static_cast<JackMidiSource*>(source);
    if (!self->port_)
        return 0;
    void* buffer = jack_port_get_buffer(self->port_, frames);
    jack_midi_clear_buffer(buffer);
    unsigned char length = 0;
    // The length is only peeked. A message is consumed only once all length + 1 bytes are in the
    // ring, so a message still being written waits for a later cycle.
    while (jack_ringbuffer_peek(ring(self->queue_), reinterpret_cast<char*>(&length), 1) == 1
           && jack_ringbuffer_read_space(ring(self->queue_)) >= length + 1u) {
        jack_midi_data_t bytes[255];
        jack_ringbuffer_read_advance(ring(self->queue_), 1);
        jack_ringbuffer_read(ring(self->queue_), reinterpret_cast<char*>(bytes), length);
        // Every event is placed at frame 0 of the cycle, in ring order. The loop ends when the
        // port buffer refuses an event.
        if (jack_midi_event_write(buffer, 0, bytes, length) != 0)
            break;
    }
    return 0;
}

}  // namespace velmora::test
