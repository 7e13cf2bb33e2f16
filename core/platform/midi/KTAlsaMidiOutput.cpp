#include "KTAlsaMidiOutput.h"

#include "KTAlsaPorts.h"
#include "KTAlsaRawMidiRoom.h"
#include "KTAlsaReaderQueue.h"
#include "KTLog.h"
#include "KTMIDICatchUp.h"

#include <alsa/asoundlib.h>

#include <QByteArray>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace {

// The encoder turns one channel or system common message (at most 3 bytes) into an event; system
// exclusive never goes through it.
constexpr std::size_t kAlsaEncoderBytes = 16;

// Retrying while something waits. The kernel tells a sender nothing when a reader makes room: an
// event sent direct goes straight into the reader's input pool and takes no cell of this client's
// own output pool, so the sequencer's POLLOUT (which tracks that output pool) stays ready while a
// reader is full, and waiting on it would spin. So a timer tries again, soon at first and then a
// little later each time nothing moved, up to a tenth of a second: a reader stalled for good costs
// ten questions to the kernel a second, and one that resumes has what waited within that time. It
// runs only while something waits.
constexpr int kAlsaFirstRetryMs = 1;
constexpr int kAlsaLastRetryMs = 100;
// While nothing waits but queues hold messages not yet known to be read, the timer looks at them
// (and reads the refusal counts) after the counts' own interval at first, and less often each time
// no reader moved: a reader stalled for good with this output's messages costs 2.5 looks a second.
constexpr int kAlsaFirstUnreadMs = int(KTMIDIBufferedOutput::kRefusalsEveryMs);
constexpr int kAlsaLastUnreadMs = 400;

// A reader is a port of another client (or of this one): client and port in one number.
constexpr std::uint32_t readerOf(const snd_seq_addr_t& address)
{
    return std::uint32_t(address.client) << 8 | address.port;
}

// The announcements that can change who reads the port. Subscriptions come and go with their own
// announcements; a client or port that goes takes its subscriptions along without them; a port that
// starts may be a connection's destination come back.
constexpr std::array<int, 5> kReaderAnnouncements = {SND_SEQ_EVENT_PORT_SUBSCRIBED, SND_SEQ_EVENT_PORT_UNSUBSCRIBED,
                                                     SND_SEQ_EVENT_PORT_EXIT, SND_SEQ_EVENT_CLIENT_EXIT,
                                                     SND_SEQ_EVENT_PORT_START};

// Whether the announcement says that the port at address is gone: its client exited, or the port
// went. The kernel may give its address to a newcomer; a reader that only unsubscribed is still the
// same program, which may subscribe again.
bool announcesGone(const snd_seq_event_t& event, const snd_seq_addr_t& address)
{
    switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_EXIT:
        return event.data.addr.client == address.client;
    case SND_SEQ_EVENT_PORT_EXIT:
        return readerOf(event.data.addr) == readerOf(address);
    default:
        return false;
    }
}

// How often a send looks for announcements the main loop has not read yet: a burst of messages from
// one read of a client's channel goes out in one turn of the loop, and a reader that subscribes or
// leaves meanwhile is followed within this many messages. The look is one read of the sequencer
// that finds nothing: about a send's cost, once in so many sends. Counted, not timed: a clock read
// per send would cost more than that.
constexpr unsigned int kAnnouncementLook = 64;

// Where the sequencer cannot announce subscriptions, the port's subscribers are served as one
// reader, by the kernel, as other programs send: like a kernel client that passes events on, a
// refusal then means that some took the event and others lost it.
constexpr std::uint32_t kEverySubscriber = 0xFFFFFFFF;

// A hardware port's buffer is a queue of its own (a client's ports share the client's input queue, but
// each port of a card writes to a rawmidi output of its own): named by the port, apart from the
// clients' numbers.
constexpr std::uint32_t kWireQueue = 0x01000000;

// The kernel's MIDI bridge numbers the ports of a card's client by the rawmidi output they write to:
// 32 to a device, one for each of its subdevices.
constexpr int kPortsPerRawMidiDevice = 32;

// Kernel clients that pass events on, followed to what they pass them to, path by path, as the
// kernel passes an event: it delivers an event at most kSequencerHops - 1 times in a row (the
// sender's delivery the first), and then tells the sender -EMLINK. Behind two Midi Through ports
// that read each other a reader so gets each event three times, and six where both read the sender
// (seen in tests/realstack's VM; a limit of 9 would give seven, of 10 eight). Kernel clients that
// read each other in a denser mesh than four Midi Through ports take more looks than
// kForwarderLooks: past them, the paths are not followed further.
constexpr std::size_t kSequencerHops = 8;
constexpr std::size_t kForwardersFollowed = kSequencerHops;
constexpr std::size_t kForwarderLooks = 512;

// Whether the port is a hardware MIDI port: a card's kernel client writing to a wire (not Midi
// Through, which passes events on, nor a synthesizer, which plays them at once).
bool isWire(snd_seq_t* seq, const snd_seq_addr_t& address, int* card)
{
    snd_seq_port_info_t* port = nullptr;
    snd_seq_port_info_alloca(&port);
    if (snd_seq_get_any_port_info(seq, address.client, address.port, port) < 0)
        return false;
    const unsigned int type = snd_seq_port_info_get_type(port);
    if ((type & SND_SEQ_PORT_TYPE_HARDWARE) == 0 || (type & SND_SEQ_PORT_TYPE_MIDI_GENERIC) == 0
        || (type & SND_SEQ_PORT_TYPE_SYNTH) != 0)
        return false;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_client_info_alloca(&client);
    if (snd_seq_get_any_client_info(seq, address.client, client) < 0)
        return false;
    *card = snd_seq_client_info_get_card(client);
    return *card >= 0;
}

// The room of the rawmidi output that a hardware port of card writes to.
std::shared_ptr<KTAlsaRawMidiRoom> wireRoomOf(int card, const snd_seq_addr_t& address)
{
    return std::make_shared<KTAlsaRawMidiRoom>(card, address.port / kPortsPerRawMidiDevice, address.port % kPortsPerRawMidiDevice);
}

// Why a send failed that the kernel never saw: a connection whose destination went (until it is
// back), or bytes that are no MIDI message. Negative like the kernel's errors, and none of them.
constexpr int kDestinationGone = -ENOTCONN;
constexpr int kNotAMessage = -EBADMSG;

QString alsaError(int error)
{
    return QString::fromUtf8(snd_strerror(error));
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

    // The event for message, made once for all the readers it goes to: a short message is encoded
    // again only when its bytes differ from the last one's.
    const snd_seq_event_t* prepare(std::span<const std::uint8_t> message)
    {
        if (encodedLength > 0 && message.size() == encodedLength && std::equal(message.begin(), message.end(), encodedBytes.begin()))
            return encodedValid ? &encoded : nullptr;
        snd_seq_ev_clear(&encoded);
        encodedValid = encode(message, &encoded);
        // A longer one (system exclusive) points to the caller's bytes: never kept, and nothing
        // matches it (0).
        encodedLength = message.size() <= encodedBytes.size() ? message.size() : 0;
        std::copy_n(message.begin(), encodedLength, encodedBytes.begin());
        return encodedValid ? &encoded : nullptr;
    }

    struct Reader {
        std::uint32_t id = 0;
        snd_seq_addr_t address{};
        // A kernel client: it passes events on to readers of its own and has no queue.
        bool forwards = false;
        // A hardware port: a kernel client that writes to a wire, and the room of the buffer before it.
        bool wire = false;
        std::shared_ptr<KTAlsaRawMidiRoom> wireRoom;
        // Time stamps it asked for when it subscribed.
        bool stamped = false;
        bool realTime = false;
        int queue = 0;
        // Announced gone in the announcements being read: let go even when the list names its
        // address again, which is then a newcomer's (the kernel gives a new client the lowest free
        // number, a new port the lowest its client has free).
        bool went = false;
    };

    // The published port's address.
    snd_seq_addr_t address() const
    {
        return {static_cast<unsigned char>(snd_seq_client_id(seq)), static_cast<unsigned char>(port)};
    }

    const Reader* reader(std::uint32_t id) const
    {
        const auto found = std::find_if(readers.begin(), readers.end(), [&](const Reader& each) { return each.id == id; });
        return found == readers.end() ? nullptr : &*found;
    }

    // What the kernel would write into the event for a reader that subscribed with time stamps.
    void stamp(const Reader& reader, snd_seq_event_t* event) const
    {
        snd_seq_queue_status_t* status = nullptr;
        snd_seq_queue_status_alloca(&status);
        if (snd_seq_get_queue_status(seq, reader.queue, status) < 0)
            return;
        event->flags &= ~SND_SEQ_TIME_STAMP_MASK;
        if (reader.realTime) {
            event->flags |= SND_SEQ_TIME_STAMP_REAL;
            event->time.time = *snd_seq_queue_status_get_real_time(status);
        } else {
            event->flags |= SND_SEQ_TIME_STAMP_TICK;
            event->time.tick = snd_seq_queue_status_get_tick_time(status);
        }
    }

    snd_seq_t* seq = nullptr;
    snd_midi_event_t* encoder = nullptr;
    int fd = -1;
    int port = -1;
    // The hidden port the sequencer's announcements arrive at; -1 while none.
    int listener = -1;
    std::vector<Reader> readers;
    // Readers behind a kernel client that reads the port, being caught up directly.
    std::vector<snd_seq_addr_t> behind;
    // Hardware ports behind a kernel client that reads the port, followed, and their buffers' room.
    std::vector<std::pair<std::uint32_t, std::shared_ptr<KTAlsaRawMidiRoom>>> wiresBehind;
    snd_seq_event_t encoded{};
    std::array<std::uint8_t, 3> encodedBytes{};
    std::size_t encodedLength = 0;
    bool encodedValid = false;
    // Why the last hand() declined or refused.
    int lastError = 0;
};

KTAlsaMidiOutput::KTAlsaMidiOutput(std::unique_ptr<Sequencer> sequencer)
    : sequencer_(std::move(sequencer)), retryMs_(kAlsaFirstRetryMs)
{
    retry_.setSingleShot(true);
    retry_.setTimerType(Qt::PreciseTimer);
    // Announcements first: in one turn of the main loop a due retry runs after the notifiers that were
    // ready when the turn began, and since then a reader may have left and a newcomer taken its
    // address; what waited for the one must not go to the other.
    QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] {
        lookForAnnouncements();
        drainWaiting();
    });
}

KTAlsaMidiOutput::~KTAlsaMidiOutput() = default;

std::unique_ptr<KTAlsaMidiOutput> KTAlsaMidiOutput::open(const QString& clientName, QString* why)
{
    auto sequencer = std::make_unique<Sequencer>();
    // Non-blocking: a send that the sequencer cannot take fails at once instead of holding the
    // main thread. Input too: the sequencer's announcements say who reads the port.
    if (const int opened = snd_seq_open(&sequencer->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK); opened < 0) {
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
    pollfd descriptor{};
    if (snd_seq_poll_descriptors(sequencer->seq, &descriptor, 1, POLLIN) == 1)
        sequencer->fd = descriptor.fd;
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
    if (!listenForReaders()) {
        qCWarning(lcMidi).noquote() << QStringLiteral("MIDI output \"%1\": the ALSA sequencer does not announce who reads it; "
                                                      "a reader that stalls holds up the others")
                                           .arg(portName);
        addReader(kEverySubscriber, kEverySubscriber, Kind::forwarding);
    }
    return {};
}

bool KTAlsaMidiOutput::listenForReaders()
{
    Sequencer& sequencer = *sequencer_;
    if (sequencer.fd < 0)
        return false;
    // Writable by the kernel only in practice: no other program lists it or subscribes it.
    const int listener = snd_seq_create_simple_port(
        sequencer.seq, "subscriptions", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
    if (listener < 0)
        return false;
    for (const int kind : kReaderAnnouncements)
        snd_seq_set_client_event_filter(sequencer.seq, kind);
    if (snd_seq_connect_from(sequencer.seq, listener, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
        snd_seq_delete_simple_port(sequencer.seq, listener);
        return false;
    }
    sequencer.listener = listener;
    announcements_ = std::make_unique<QSocketNotifier>(sequencer.fd, QSocketNotifier::Read);
    QObject::connect(announcements_.get(), &QSocketNotifier::activated, announcements_.get(), [this] { readAnnouncements(); });
    // Listening first: a reader that subscribes now is in the list below or announced.
    refreshReaders();
    return true;
}

void KTAlsaMidiOutput::followReaders()
{
    if (sequencer_->listener < 0 || ++sendsSinceLook_ < kAnnouncementLook)
        return;
    sendsSinceLook_ = 0;
    lookForAnnouncements();
}

void KTAlsaMidiOutput::lookForAnnouncements()
{
    if (sequencer_->listener < 0)
        return;
    const int pending = snd_seq_event_input_pending(sequencer_->seq, 1);
    if (pending > 0)
        readAnnouncements();
    else if (pending == -ENOSPC)
        refreshReaders();
}

void KTAlsaMidiOutput::readAnnouncements()
{
    Sequencer& sequencer = *sequencer_;
    bool changed = false;
    // Readers followed though not subscribed (behind a kernel client, or kept while no path reaches
    // them) whose port went: a newcomer at the address of one must not get what was meant for it.
    std::vector<ReaderID> goneBehind;
    for (;;) {
        snd_seq_event_t* event = nullptr;
        const int got = snd_seq_event_input(sequencer.seq, &event);
        // -ENOSPC: announcements were lost (this client's own queue overflowed); the list is read
        // again all the same.
        if (got == -ENOSPC) {
            changed = true;
            continue;
        }
        if (got < 0)
            break;
        if (!event || event->source.client != SND_SEQ_CLIENT_SYSTEM)
            continue;
        changed = true;
        for (Sequencer::Reader& reader : sequencer.readers)
            reader.went = reader.went || announcesGone(*event, reader.address);
        // Its port or program went. One that only unsubscribed is the refresh's to follow: it may read
        // through another path now, or subscribe again.
        for (const snd_seq_addr_t& behind : sequencer.behind)
            if (announcesGone(*event, behind))
                goneBehind.push_back(readerOf(behind));
        for (const auto& [wire, wireRoom] : sequencer.wiresBehind) {
            const snd_seq_addr_t address{static_cast<unsigned char>(wire >> 8), static_cast<unsigned char>(wire & 0xFF)};
            if (announcesGone(*event, address))
                goneBehind.push_back(wire);
        }
    }
    for (const ReaderID reader : goneBehind)
        forgetReader(reader);
    if (changed)
        refreshReaders();
}

void KTAlsaMidiOutput::refreshReaders(bool mayReconnect)
{
    Sequencer& sequencer = *sequencer_;
    std::vector<Sequencer::Reader> now;
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca(&query);
    const snd_seq_addr_t root = sequencer.address();
    snd_seq_query_subscribe_set_root(query, &root);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
    snd_seq_query_subscribe_set_index(query, 0);
    while (snd_seq_query_port_subscribers(sequencer.seq, query) >= 0) {
        Sequencer::Reader reader;
        reader.address = *snd_seq_query_subscribe_get_addr(query);
        reader.id = readerOf(reader.address);
        reader.stamped = snd_seq_query_subscribe_get_time_update(query) != 0;
        reader.realTime = snd_seq_query_subscribe_get_time_real(query) != 0;
        reader.queue = snd_seq_query_subscribe_get_queue(query);
        snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
        // A kernel client has no input queue of its own (0); one the kernel no longer knows went.
        const std::optional<KTAlsaReaderQueue> queue = KTAlsaReaderQueue::of(sequencer.fd, reader.address.client);
        if (!queue)
            continue;
        int card = -1;
        reader.wire = queue->size == 0 && isWire(sequencer.seq, reader.address, &card);
        reader.forwards = queue->size == 0 && !reader.wire;
        if (reader.wire) {
            // The same port read again keeps its open file.
            const Sequencer::Reader* known = sequencer.reader(reader.id);
            reader.wireRoom = known && known->wireRoom ? known->wireRoom : wireRoomOf(card, reader.address);
        }
        now.push_back(reader);
    }
    // Those that went first, so that a newcomer at the address of one of them starts with nothing
    // that waited for it; one that only unsubscribed keeps its line and state while another path
    // reaches it, or for a while. Limitation: when the list named the newcomer already (its
    // announcements came while the list was read, or were lost), the exit read later lets it go and
    // takes it in again, and what waited for it meanwhile goes too.
    for (const Sequencer::Reader& gone : sequencer.readers) {
        if (gone.went) {
            qCDebug(lcMidi).noquote() << QStringLiteral("MIDI output \"%1\": %2 went").arg(name_, readerName(gone.id));
            forgetReader(gone.id);
        } else if (std::none_of(now.begin(), now.end(), [&](const Sequencer::Reader& each) { return each.id == gone.id; })) {
            qCDebug(lcMidi).noquote()
                << QStringLiteral("MIDI output \"%1\": %2 no longer reads it").arg(name_, readerName(gone.id));
            removeReader(gone.id);
        }
    }
    const bool hadReaders = !sequencer.readers.empty();
    sequencer.readers = std::move(now);
    for (const Sequencer::Reader& reader : sequencer.readers) {
        if (!hasReader(reader.id)) {
            qCDebug(lcMidi).noquote() << QStringLiteral("MIDI output \"%1\": %2 reads it").arg(name_, readerName(reader.id));
            if (reader.wire)
                addReader(reader.id, kWireQueue | reader.id, Kind::wire);
            else
                addReader(reader.id, reader.address.client, reader.forwards ? Kind::forwarding : Kind::queued);
        }
    }
    // Who reads through a kernel client changes with announcements too.
    refreshBehind();
    if (destination_.isEmpty() || !sequencer.readers.empty())
        return;
    if (hadReaders)
        qCWarning(lcMidi).noquote() << QStringLiteral("MIDI output \"%1\": \"%1\" went away; it is connected again when it "
                                                      "comes back")
                                           .arg(destination_);
    if (mayReconnect)
        reconnect();
}

void KTAlsaMidiOutput::reconnect()
{
    const std::optional<KTAlsaPort> destination =
        KTAlsaPorts::find(sequencer_->seq, KTAlsaPorts::Direction::destinations, destination_);
    if (!destination || snd_seq_connect_to(sequencer_->seq, sequencer_->port, destination->client, destination->port) < 0)
        return;
    refreshReaders(false);
    if (!sequencer_->readers.empty())
        qCInfo(lcMidi).noquote() << QStringLiteral("MIDI output \"%1\": connected again").arg(destination_);
}

KTMIDIResult KTAlsaMidiOutput::connectTo(const QString& destinationDisplayName)
{
    const auto refused = [](const QString& why) {
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed, why);
    };
    if (sequencer_->port < 0)
        return refused(QStringLiteral("the ALSA output is not published"));
    const std::optional<KTAlsaPort> destination =
        KTAlsaPorts::find(sequencer_->seq, KTAlsaPorts::Direction::destinations, destinationDisplayName);
    if (!destination)
        return refused(QStringLiteral("the ALSA sequencer no longer lists \"%1\"").arg(destinationDisplayName));
    if (const int connected = snd_seq_connect_to(sequencer_->seq, sequencer_->port, destination->client, destination->port);
        connected < 0)
        return refused(QStringLiteral("the ALSA sequencer cannot connect \"%1\" to \"%2\": %3")
                           .arg(name_, destinationDisplayName, alsaError(connected)));
    name_ = destinationDisplayName;
    // The connection is a reader from the first message on, before its announcement arrives.
    if (sequencer_->listener >= 0) {
        destination_ = destinationDisplayName;
        refreshReaders();
    }
    return {};
}

KTMIDIBufferedOutput::Handed KTAlsaMidiOutput::hand(ReaderID reader, std::span<const std::uint8_t> message)
{
    Sequencer& sequencer = *sequencer_;
    const snd_seq_event_t* prepared = sequencer.prepare(message);
    if (!prepared) {
        sequencer.lastError = kNotAMessage;
        return Handed::refused;
    }
    snd_seq_event_t event = *prepared;
    snd_seq_ev_set_source(&event, static_cast<unsigned char>(sequencer.port));
    snd_seq_ev_set_direct(&event);
    if (reader == kEverySubscriber) {
        snd_seq_ev_set_subs(&event);
    } else {
        const Sequencer::Reader* to = sequencer.reader(reader);
        const auto behind = std::find_if(sequencer.behind.begin(), sequencer.behind.end(),
                                         [&](const snd_seq_addr_t& each) { return readerOf(each) == reader; });
        if (to) {
            snd_seq_ev_set_dest(&event, to->address.client, to->address.port);
            if (to->stamped)
                sequencer.stamp(*to, &event);
        } else if (behind != sequencer.behind.end()) {
            // A repair for a reader behind a kernel client, straight to it.
            snd_seq_ev_set_dest(&event, behind->client, behind->port);
        } else if (std::any_of(sequencer.wiresBehind.begin(), sequencer.wiresBehind.end(),
                               [&](const auto& each) { return each.first == reader; })) {
            // A repair for a hardware port behind one, after a path to it went.
            snd_seq_ev_set_dest(&event, static_cast<unsigned char>(reader >> 8), static_cast<unsigned char>(reader & 0xFF));
        } else {
            sequencer.lastError = -ENOENT;
            return Handed::declined;
        }
    }
    // Straight to the kernel, without alsa-lib's output buffer: the kernel puts it into the
    // reader's queue before this returns, or says why not.
    const int sent = static_cast<int>(snd_seq_event_output_direct(sequencer.seq, &event));
    if (sent >= 0)
        return Handed::taken;
    // A kernel client behind it passes events round in a loop: every reader got it (some more than
    // once) before the kernel stopped it at its hop limit.
    if (sent == -EMLINK && reader != kEverySubscriber && sequencer.reader(reader) && sequencer.reader(reader)->forwards)
        return Handed::taken;
    sequencer.lastError = sent;
    // A hardware port whose last connection is going: the kernel closes its device (and waits until its
    // wire sent what the device held) before it removes the connection and announces that, and refuses
    // what comes meanwhile, through a kernel client too (whose other readers got it).
    if (sent == -ENODEV && reader != kEverySubscriber
        && (!sequencer.reader(reader) || sequencer.reader(reader)->wire || sequencer.reader(reader)->forwards))
        return Handed::closing;
    // The reader's queue is full (-EAGAIN), or the event is larger than its whole queue (-ENOMEM,
    // only system exclusive can be), or the queue is being replaced: either way the kernel counts
    // an overflow and throws away what the queue holds when the reader next reads.
    if (sent == -EAGAIN || sent == -ENOMEM)
        return Handed::overflowed;
    // A reader that filters this kind of event or reads none, or that went (-ENOENT), or a port
    // that takes no events (-EPERM): it does not get this one.
    if (sent == -ENOENT || sent == -EPERM)
        return Handed::declined;
    return Handed::refused;
}

QString KTAlsaMidiOutput::refusal() const
{
    const int reason = !destination_.isEmpty() && sequencer_->readers.empty() ? kDestinationGone : sequencer_->lastError;
    if (reason == refusalError_ && !refusalText_.isNull())
        return refusalText_;
    refusalError_ = reason;
    if (reason == kDestinationGone)
        refusalText_ = QStringLiteral("\"%1\" is gone; the output connects to it again when it comes back").arg(destination_);
    else if (reason == kNotAMessage)
        refusalText_ = QStringLiteral("a MIDI message that is not one complete message cannot go out");
    else
        refusalText_ = QStringLiteral("the ALSA sequencer refused the message: %1").arg(alsaError(reason));
    return refusalText_;
}

std::optional<KTMIDIBufferedOutput::Room> KTAlsaMidiOutput::room(QueueID queue)
{
    if (queue == kEverySubscriber)
        return std::nullopt;
    if ((queue & kWireQueue) != 0) {
        const std::uint32_t id = queue & ~kWireQueue;
        const Sequencer::Reader* reader = sequencer_->reader(id);
        std::shared_ptr<KTAlsaRawMidiRoom> wireRoom = reader ? reader->wireRoom : nullptr;
        const auto behind = std::find_if(sequencer_->wiresBehind.begin(), sequencer_->wiresBehind.end(),
                                         [&](const auto& each) { return each.first == id; });
        if (!wireRoom && behind != sequencer_->wiresBehind.end())
            wireRoom = behind->second;
        const std::optional<KTAlsaRawMidiRoom::Figures> figures = wireRoom ? wireRoom->read() : std::nullopt;
        if (!figures)
            return std::nullopt;
        return Room{figures->free, figures->size};
    }
    const std::optional<KTAlsaReaderQueue> pool = KTAlsaReaderQueue::of(sequencer_->fd, int(queue));
    if (!pool || pool->size == 0)
        return std::nullopt;
    return Room{pool->free, pool->size};
}

void KTAlsaMidiOutput::readersBehind(ReaderID forwarder, std::vector<Behind>& behind, bool onlyFull)
{
    Sequencer& sequencer = *sequencer_;
    behind.clear();
    // The kernel clients on the path walked now, the first one first, and the delivery that brought the
    // event to it (this output's own port: none; a reader of it: the first).
    std::array<snd_seq_addr_t, kForwardersFollowed> path{};
    std::size_t firstHop = 1;
    if (forwarder == kEverySubscriber) {
        path[0] = sequencer.address();
        firstHop = 0;
    } else if (const Sequencer::Reader* reader = sequencer.reader(forwarder)) {
        path[0] = reader->address;
    } else {
        return;
    }
    bool looped = false;
    std::size_t looks = 0;
    // Each path as the kernel passes an event along it, within its hop limit: a reader that two paths
    // reach gets it twice, and one behind a loop as often as the event goes round to it; a kernel
    // client met again on a path closes a loop.
    const auto walk = [&](const auto& self, std::size_t depth) -> void {
        if (firstHop + depth >= kSequencerHops)
            return;
        snd_seq_query_subscribe_t* query = nullptr;
        snd_seq_query_subscribe_alloca(&query);
        snd_seq_query_subscribe_set_root(query, &path[depth - 1]);
        snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
        snd_seq_query_subscribe_set_index(query, 0);
        while (snd_seq_query_port_subscribers(sequencer.seq, query) >= 0) {
            const snd_seq_addr_t address = *snd_seq_query_subscribe_get_addr(query);
            snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
            const ReaderID id = readerOf(address);
            // A program's queue (full, when asked); a kernel client has none.
            const std::optional<KTAlsaReaderQueue> pool = KTAlsaReaderQueue::of(sequencer.fd, address.client);
            if (!pool)
                continue;
            const auto add = [&](QueueID queue, bool wire) {
                const auto listed = std::find_if(behind.begin(), behind.end(), [&](const Behind& each) { return each.reader == id; });
                if (listed != behind.end())
                    ++listed->paths;
                else
                    behind.push_back({id, queue, wire});
            };
            if (pool->size > 0) {
                if (!onlyFull || pool->free == 0)
                    add(address.client, false);
                continue;
            }
            // A hardware port writes to a wire; any other kernel client passes events on, to readers
            // that are behind this output's reader too.
            int card = -1;
            if (isWire(sequencer.seq, address, &card)) {
                if (!onlyFull)
                    add(kWireQueue | id, true);
                continue;
            }
            const bool again = std::any_of(path.begin(), path.begin() + depth, [&](const snd_seq_addr_t& each) { return readerOf(each) == id; });
            looped = looped || again;
            if (depth == path.size() || ++looks > kForwarderLooks) {
                looped = true;
                continue;
            }
            path[depth] = address;
            self(self, depth + 1);
        }
    };
    walk(walk, 1);
    for (Behind& each : behind)
        each.looped = looped;
}

void KTAlsaMidiOutput::behindFollowed(ReaderID reader)
{
    Sequencer& sequencer = *sequencer_;
    const snd_seq_addr_t address{static_cast<unsigned char>(reader >> 8), static_cast<unsigned char>(reader & 0xFF)};
    int card = -1;
    if (isWire(sequencer.seq, address, &card)) {
        // Reached only through the kernel client it is behind, if at all; its buffer's room is read.
        if (std::none_of(sequencer.wiresBehind.begin(), sequencer.wiresBehind.end(),
                         [&](const auto& each) { return each.first == reader; }))
            sequencer.wiresBehind.emplace_back(reader, wireRoomOf(card, address));
        return;
    }
    if (std::none_of(sequencer.behind.begin(), sequencer.behind.end(), [&](const snd_seq_addr_t& each) { return readerOf(each) == reader; }))
        sequencer.behind.push_back(address);
}

void KTAlsaMidiOutput::behindDone(ReaderID reader)
{
    std::erase_if(sequencer_->behind, [&](const snd_seq_addr_t& each) { return readerOf(each) == reader; });
    std::erase_if(sequencer_->wiresBehind, [&](const auto& each) { return each.first == reader; });
}

bool KTAlsaMidiOutput::readRefusals()
{
    QString why;
    if (refusals_.read(&why))
        return true;
    // Once, at the start or after counts were read: the base class does not ask again.
    qCWarning(lcMidi).noquote() << QStringLiteral("MIDI output \"%1\": the ALSA sequencer's counts of the events it refused to each "
                                                  "reader cannot be read (%2); from now on, an overflow of a reader's queue that "
                                                  "another program causes is seen only when this output's own message is "
                                                  "refused, or when it finds the queue full of others' messages")
                                       .arg(name_, why);
    return false;
}

std::optional<KTMIDIBufferedOutput::Refusals> KTAlsaMidiOutput::refusals(QueueID queue) const
{
    const std::optional<KTAlsaRefusals::Pool> pool = queue == kEverySubscriber ? std::nullopt : refusals_.of(int(queue));
    if (!pool)
        return std::nullopt;
    return Refusals{pool->refused, pool->size};
}

std::size_t KTAlsaMidiOutput::cost(std::span<const std::uint8_t> message) const
{
    // A system exclusive takes further cells of the queue for its bytes, one per event's size.
    if (message.size() <= 3)
        return 1;
    return 1 + (message.size() + sizeof(snd_seq_event_t) - 1) / sizeof(snd_seq_event_t);
}

QString KTAlsaMidiOutput::readerName(ReaderID reader) const
{
    if (reader == kEverySubscriber)
        return QStringLiteral("its readers");
    const int client = int(reader >> 8);
    snd_seq_client_info_t* info = nullptr;
    snd_seq_client_info_alloca(&info);
    const QString owner = snd_seq_get_any_client_info(sequencer_->seq, client, info) >= 0
        ? QString::fromUtf8(snd_seq_client_info_get_name(info))
        : QStringLiteral("client %1").arg(client);
    return QStringLiteral("%1 (%2:%3)").arg(owner).arg(client).arg(reader & 0xFF);
}

void KTAlsaMidiOutput::waitForRoom(Progress progress)
{
    const std::optional<std::int64_t> wire = dueInMs();
    if (progress == Progress::paced) {
        // A look planned sooner stays.
        const int ms = int(wire.value_or(kAlsaFirstRetryMs));
        if (!retry_.isActive() || retry_.remainingTime() > ms)
            retry_.start(ms);
        return;
    }
    switch (progress) {
    case Progress::began:
    case Progress::moved:
        retryMs_ = kAlsaFirstRetryMs;
        break;
    case Progress::stuck:
        retryMs_ = std::min(retryMs_ * 2, kAlsaLastRetryMs);
        break;
    case Progress::unread:
        // A look planned already comes soon enough.
        if (retry_.isActive())
            return;
        retryMs_ = kAlsaFirstUnreadMs;
        break;
    case Progress::stillUnread:
        retryMs_ = std::clamp(retryMs_ * 2, kAlsaFirstUnreadMs, kAlsaLastUnreadMs);
        break;
    case Progress::paced:
        break;
    }
    // A hardware port that waits is not kept waiting longer than its wire takes.
    retry_.start(wire ? std::min(retryMs_, int(*wire)) : retryMs_);
}
