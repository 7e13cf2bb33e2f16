#include "KTAlsaMidiOutput.h"

#include <alsa/asoundlib.h>

#include <QByteArray>

#include <algorithm>
#include <cerrno>

namespace {

// The encoder turns one channel or system common message (at most 3 bytes) into an event; system
// exclusive never goes through it.
constexpr std::size_t kAlsaEncoderBytes = 16;

// Retrying while something waits. The kernel tells a sender nothing when a reader makes room: an
// event sent direct goes straight into each subscriber's input pool and takes no cell of this
// client's own output pool, so the sequencer's POLLOUT (which tracks that output pool) stays ready
// while a reader is full, and waiting on it would spin. So a timer tries again, soon at first and
// then a little later each time, up to a tenth of a second: a stalled reader costs ten system calls
// a second, and one that resumes has the newest values within that time. It runs only while
// something waits.
constexpr int kAlsaFirstRetryMs = 1;
constexpr int kAlsaLastRetryMs = 100;

QString alsaError(int error)
{
    return QString::fromUtf8(snd_strerror(error));
}

// The input port shown as displayName ("client:port"), among the ports the destination listing
// shows: those others may write to and subscribe to, of MIDI, synthesizer or application type, of
// every client but the system's own (client 0), in the sequencer's order.
bool findAlsaDestination(snd_seq_t* seq, const QString& displayName, snd_seq_addr_t* address)
{
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    constexpr unsigned int kinds = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION;
    constexpr unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int clientID = snd_seq_client_info_get_client(client);
        if (clientID == 0)
            continue;
        const QString owner = QString::fromUtf8(snd_seq_client_info_get_name(client)) + QLatin1Char(':');
        snd_seq_port_info_set_client(port, clientID);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            if ((snd_seq_port_info_get_type(port) & kinds) == 0
                || (snd_seq_port_info_get_capability(port) & writable) != writable)
                continue;
            if (owner + QString::fromUtf8(snd_seq_port_info_get_name(port)) == displayName) {
                *address = *snd_seq_port_info_get_addr(port);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

struct KTAlsaMidiOutput::Sequencer {
    ~Sequencer()
    {
        if (encoder)
            snd_midi_event_free(encoder);
        if (seq)
            snd_seq_close(seq);
    }

    // Fills event from one complete MIDI message; false when message is not one.
    bool encode(std::span<const std::uint8_t> message, snd_seq_event_t* event) const
    {
        if (message.empty())
            return false;
        if (message.front() == 0xF0) {
            // Read from the caller's bytes as one event, whatever its length: never split, so that a
            // reader gets it whole or not at all.
            if (message.size() < 2 || message.back() != 0xF7)
                return false;
            snd_seq_ev_set_sysex(event, static_cast<unsigned int>(message.size()), const_cast<std::uint8_t*>(message.data()));
            return true;
        }
        snd_midi_event_reset_encode(encoder);
        const long used = snd_midi_event_encode(encoder, message.data(), static_cast<long>(message.size()), event);
        return used == static_cast<long>(message.size()) && event->type != SND_SEQ_EVENT_NONE;
    }

    snd_seq_t* seq = nullptr;
    snd_midi_event_t* encoder = nullptr;
    int port = -1;
};

KTAlsaMidiOutput::KTAlsaMidiOutput(std::unique_ptr<Sequencer> sequencer)
    : sequencer_(std::move(sequencer)), retryMs_(kAlsaFirstRetryMs)
{
    retry_.setSingleShot(true);
    retry_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] { drainWaiting(); });
}

KTAlsaMidiOutput::~KTAlsaMidiOutput() = default;

std::unique_ptr<KTAlsaMidiOutput> KTAlsaMidiOutput::open(const QString& clientName, QString* why)
{
    auto sequencer = std::make_unique<Sequencer>();
    // Non-blocking: a send that the sequencer cannot take fails at once instead of holding the
    // main thread.
    if (const int opened = snd_seq_open(&sequencer->seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK); opened < 0) {
        sequencer->seq = nullptr;
        *why = QStringLiteral("cannot open the ALSA sequencer: %1").arg(alsaError(opened));
        return nullptr;
    }
    if (const int named = snd_seq_set_client_name(sequencer->seq, clientName.toUtf8().constData()); named < 0) {
        *why = QStringLiteral("the ALSA sequencer refused the client name \"%1\": %2").arg(clientName, alsaError(named));
        return nullptr;
    }
    if (const int made = snd_midi_event_new(kAlsaEncoderBytes, &sequencer->encoder); made < 0) {
        sequencer->encoder = nullptr;
        *why = QStringLiteral("cannot make an ALSA MIDI event encoder: %1").arg(alsaError(made));
        return nullptr;
    }
    return std::unique_ptr<KTAlsaMidiOutput>(new KTAlsaMidiOutput(std::move(sequencer)));
}

KTMIDIResult KTAlsaMidiOutput::publish(const QString& portName, std::int32_t uniqueID)
{
    const auto refused = [](const QString& why) {
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed, why);
    };
    if (sequencer_->port >= 0)
        return refused(QStringLiteral("the ALSA client already publishes \"%1\"").arg(name_));
    const int port = snd_seq_create_simple_port(sequencer_->seq, portName.toUtf8().constData(),
                                                SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0)
        return refused(QStringLiteral("the ALSA sequencer refused the port \"%1\": %2").arg(portName, alsaError(port)));
    sequencer_->port = port;
    name_ = portName;
    uniqueID_ = uniqueID;
    return {};
}

KTMIDIResult KTAlsaMidiOutput::connectTo(const QString& destinationDisplayName)
{
    const auto refused = [](const QString& why) {
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed, why);
    };
    if (sequencer_->port < 0)
        return refused(QStringLiteral("the ALSA output is not published"));
    snd_seq_addr_t destination{};
    if (!findAlsaDestination(sequencer_->seq, destinationDisplayName, &destination))
        return refused(QStringLiteral("the ALSA sequencer no longer lists \"%1\"").arg(destinationDisplayName));
    if (const int connected = snd_seq_connect_to(sequencer_->seq, sequencer_->port, destination.client, destination.port);
        connected < 0)
        return refused(QStringLiteral("the ALSA sequencer cannot connect \"%1\" to \"%2\": %3")
                           .arg(name_, destinationDisplayName, alsaError(connected)));
    name_ = destinationDisplayName;
    return {};
}

KTMIDIBufferedOutput::Handed KTAlsaMidiOutput::hand(std::span<const std::uint8_t> message, QString* why)
{
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    if (!sequencer_->encode(message, &event)) {
        *why = QStringLiteral("a MIDI message of %1 bytes that is not one complete message cannot go out").arg(message.size());
        return Handed::refused;
    }
    snd_seq_ev_set_source(&event, static_cast<unsigned char>(sequencer_->port));
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    // Straight to the kernel, without alsa-lib's output buffer: the kernel delivers it to every
    // subscriber before this returns, or says why not.
    const int sent = static_cast<int>(snd_seq_event_output_direct(sequencer_->seq, &event));
    if (sent >= 0) {
        retryMs_ = kAlsaFirstRetryMs;
        return Handed::taken;
    }
    // A full input pool of a subscriber (a reader that stalls) is -EAGAIN. The kernel then clears
    // that pool when the reader next reads (and tells it so), so what it gets after a stall is what
    // waits here: the newest value of each control, and the other messages in order.
    if (sent == -EAGAIN)
        return Handed::full;
    // -ENOMEM: a subscriber's pool is being closed (it resizes it, or goes), which passes; or the
    // event is larger than the whole pool, which never does (only system exclusive can be).
    if (sent == -ENOMEM && !snd_seq_ev_is_variable(&event))
        return Handed::full;
    // Anything else stays: a subscriber that filters this kind of event or reads none (-ENOENT),
    // a port that no longer lets us write (-EPERM), an event the kernel does not take (-EINVAL).
    *why = QStringLiteral("the ALSA sequencer refused the message: %1").arg(alsaError(sent));
    return Handed::refused;
}

void KTAlsaMidiOutput::waitForRoom()
{
    retry_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, kAlsaLastRetryMs);
}
