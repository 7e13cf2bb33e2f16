#include "KTJackMidiOutput.h"

#include "KTLog.h"
#include "KTMIDIBackgroundWork.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// A message in the ring buffer: its length, then its bytes, written in one piece so that JACK's
// thread never sees the length without the bytes.
using MessageLength = std::uint16_t;
static_assert(KTJackMidiOutput::kMaxMessageBytes <= std::numeric_limits<MessageLength>::max());

// How long open() and publish() wait for the server before handing the output out still opening:
// a running server answers in a few milliseconds, a missing one at once.
constexpr std::chrono::milliseconds kOpenWait{250};
// How long closing lets what was sent go out, then how long it waits for the client to close.
constexpr std::chrono::milliseconds kFlushWait{500};
constexpr std::chrono::milliseconds kCloseWait{1500};

}  // namespace

struct KTJackMidiOutput::Jack {
    enum class Phase { opening, open, active, failed, closed };

    explicit Jack(std::size_t ringBytes)
        : ring(jack_ringbuffer_create(ringBytes)), wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        if (ring)
            wakeRoom = jack_ringbuffer_write_space(ring) / 2;
    }
    ~Jack()
    {
        if (ring)
            jack_ringbuffer_free(ring);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    Jack(const Jack&) = delete;
    Jack& operator=(const Jack&) = delete;

    // Guards phase, why, portName, publishAsked and closing.
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::opening;
    QString why;
    QByteArray portName;
    bool publishAsked = false;
    bool closing = false;
    // The phase as the per-message path reads it, without the lock.
    std::atomic<bool> active{false};
    std::atomic<bool> failed{false};
    // Set on a JACK thread when the server ends the client.
    std::atomic<bool> serverGone{false};
    // Set by the main thread while messages wait (or it flushes); the process thread then wakes it
    // once, when the ring has room, until the main thread clears woken.
    std::atomic<bool> wantWake{false};
    std::atomic<bool> flushing{false};
    std::atomic<bool> woken{false};

    // Written by the client's thread before the client is active (so before any process cycle).
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring;
    std::size_t wakeRoom = 0;
    const int wakeFd;

    void signal() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    void setPhase(Phase next, const QString& failure = QString())
    {
        {
            std::lock_guard lock(mutex);
            phase = next;
            if (next == Phase::failed)
                why = failure;
        }
        if (next == Phase::active)
            active.store(true, std::memory_order_release);
        if (next == Phase::failed)
            failed.store(true, std::memory_order_release);
        changed.notify_all();
        signal();
    }

    // The client's own thread: opens it, publishes the port when asked, and closes the client when
    // the output goes. Every libjack call that waits on the server is made here.
    static void run(const std::shared_ptr<Jack>& jack, const QByteArray& clientName)
    {
        // Counted until libjack is done with this client: a program that ends finds it counted only
        // when the server kept it waiting.
        std::optional<KTMIDIBackgroundWork::Scope> counted(std::in_place);
        jack_status_t status{};
        jack_client_t* client = jack_client_open(clientName.constData(), JackNoStartServer, &status);
        if (!client) {
            counted.reset();
            jack->setPhase(Phase::failed, (status & JackServerFailed)
                                              ? QStringLiteral("JACK server not running?")
                                              : QStringLiteral("JACK refused the client (status 0x%1)").arg(unsigned(status), 0, 16));
            return;
        }
        jack->client = client;
        jack->setPhase(Phase::open);

        QByteArray portName;
        {
            std::unique_lock lock(jack->mutex);
            jack->changed.wait(lock, [&] { return jack->publishAsked || jack->closing; });
            portName = jack->portName;
        }
        if (!portName.isNull())
            jack->activate(portName);
        {
            std::unique_lock lock(jack->mutex);
            jack->changed.wait(lock, [&] { return jack->closing; });
        }
        // Once deactivated the process callback has finished and is not called again; closing then
        // ends the client's threads. Only after that may the port and the ring buffer go.
        if (jack->active.load(std::memory_order_acquire))
            jack_deactivate(client);
        jack_client_close(client);
        counted.reset();
        {
            std::lock_guard lock(jack->mutex);
            jack->phase = Phase::closed;
        }
        jack->changed.notify_all();
    }

    void activate(const QByteArray& portName)
    {
        if (!ring || wakeFd < 0) {
            setPhase(Phase::failed, QStringLiteral("no memory for the JACK output's buffer"));
            return;
        }
        port = jack_port_register(client, portName.constData(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!port) {
            setPhase(Phase::failed, QStringLiteral("JACK refused the port \"%1\"").arg(QString::fromUtf8(portName)));
            return;
        }
        jack_set_process_callback(client, &Jack::process, this);
        jack_on_info_shutdown(client, &Jack::serverShutDown, this);
        if (jack_activate(client) != 0) {
            setPhase(Phase::failed, QStringLiteral("cannot activate the JACK client"));
            return;
        }
        setPhase(Phase::active);
    }

    // JACK's process thread: whole messages from the ring buffer into the port's buffer, all at the
    // start of the cycle, in order; then, when the main thread waits for room, one wake-up.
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
        const bool room = jack->wantWake.load(std::memory_order_acquire)
                          && jack_ringbuffer_write_space(jack->ring) >= jack->wakeRoom;
        const bool emptied = jack->flushing.load(std::memory_order_acquire) && jack_ringbuffer_read_space(jack->ring) == 0;
        if ((room || emptied) && !jack->woken.exchange(true, std::memory_order_acq_rel))
            jack->signal();
        return 0;
    }

    static void serverShutDown(jack_status_t, const char*, void* argument)
    {
        auto* jack = static_cast<Jack*>(argument);
        jack->serverGone.store(true, std::memory_order_release);
        jack->signal();
    }
};

std::unique_ptr<KTJackMidiOutput> KTJackMidiOutput::open(const QString& clientName, QString* why,
                                                         std::size_t ringBufferBytes)
{
    auto jack = std::make_shared<Jack>(ringBufferBytes);
    std::thread(&Jack::run, jack, clientName.toUtf8()).detach();
    std::unique_lock lock(jack->mutex);
    jack->changed.wait_for(lock, kOpenWait, [&] { return jack->phase != Jack::Phase::opening; });
    if (jack->phase == Jack::Phase::failed) {
        *why = jack->why;
        return nullptr;
    }
    lock.unlock();
    return std::unique_ptr<KTJackMidiOutput>(new KTJackMidiOutput(std::move(jack)));
}

KTJackMidiOutput::KTJackMidiOutput(std::shared_ptr<Jack> jack) : jack_(std::move(jack))
{
    if (jack_->wakeFd >= 0) {
        notifier_ = new QSocketNotifier(jack_->wakeFd, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { wake(); });
    }
}

KTJackMidiOutput::~KTJackMidiOutput()
{
    delete notifier_;
    flush();
    std::unique_lock lock(jack_->mutex);
    jack_->closing = true;
    jack_->changed.notify_all();
    // A server that does not answer keeps the client's thread; it ends on its own (the thread holds
    // what it needs), and the program does not wait for it at its end. One that never answered the
    // opening is not waited for at all.
    if (jack_->phase == Jack::Phase::opening)
        return;
    if (!jack_->changed.wait_for(lock, kCloseWait, [&] { return jack_->phase == Jack::Phase::closed; }))
        qCWarning(lcMidi).noquote() << "the JACK server did not let the MIDI output" << name_ << "close in time";
}

bool KTJackMidiOutput::isActive() const
{
    return jack_->active.load(std::memory_order_acquire);
}

KTMIDIResult KTJackMidiOutput::publish(const QString& portName, std::int32_t uniqueID)
{
    Jack& jack = *jack_;
    const auto refused = [&](const QString& why) {
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed, why);
    };
    std::unique_lock lock(jack.mutex);
    if (jack.publishAsked)
        return refused(QStringLiteral("the JACK client already publishes \"%1\"").arg(name_));
    jack.portName = portName.toUtf8();
    jack.publishAsked = true;
    jack.changed.notify_all();
    jack.changed.wait_for(lock, kOpenWait,
                          [&] { return jack.phase == Jack::Phase::active || jack.phase == Jack::Phase::failed; });
    if (jack.phase == Jack::Phase::failed)
        return refused(jack.why);
    name_ = portName;
    uniqueID_ = uniqueID;
    return {};
}

KTMIDIResult KTJackMidiOutput::connectTo(const QString& destinationPort)
{
    const auto refused = [&](const QString& why) {
        return KTMIDIResult::failure(KTMIDIResult::Code::endpointCreationFailed, why);
    };
    if (!isActive())
        return refused(QStringLiteral("the JACK output is not published"));
    const int result = jack_connect(jack_->client, jack_port_name(jack_->port), destinationPort.toUtf8().constData());
    if (result != 0 && result != EEXIST)
        return refused(QStringLiteral("JACK cannot connect \"%1\" to \"%2\"").arg(name_, destinationPort));
    return {};
}

KTMIDIBufferedOutput::Handed KTJackMidiOutput::hand(std::span<const std::uint8_t> message, QString* why)
{
    Jack& jack = *jack_;
    if (message.empty() || message.size() > kMaxMessageBytes) {
        *why = QStringLiteral("a MIDI message of %1 bytes cannot go out").arg(message.size());
        return Handed::refused;
    }
    if (jack.serverGone.load(std::memory_order_acquire)) {
        *why = QStringLiteral("the JACK server has shut down; message dropped");
        return Handed::refused;
    }
    if (!jack.active.load(std::memory_order_acquire)) {
        if (!jack.failed.load(std::memory_order_acquire))
            return Handed::full;  // still opening: it goes out once the server answers
        std::lock_guard lock(jack.mutex);
        *why = jack.why;
        return Handed::refused;
    }
    const std::size_t size = sizeof(MessageLength) + message.size();
    if (jack_ringbuffer_write_space(jack.ring) < size)
        return Handed::full;
    std::array<char, sizeof(MessageLength) + kMaxMessageBytes> record;
    const auto length = static_cast<MessageLength>(message.size());
    std::memcpy(record.data(), &length, sizeof length);
    std::memcpy(record.data() + sizeof length, message.data(), message.size());
    jack_ringbuffer_write(jack.ring, record.data(), size);
    return Handed::taken;
}

void KTJackMidiOutput::waitForRoom()
{
    jack_->wantWake.store(true, std::memory_order_release);
}

void KTJackMidiOutput::wake()
{
    Jack& jack = *jack_;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(jack.wakeFd, &count, sizeof count);
    jack.woken.store(false, std::memory_order_release);
    if (jack.failed.load(std::memory_order_acquire) && !failureReported_) {
        failureReported_ = true;
        QString why;
        {
            std::lock_guard lock(jack.mutex);
            why = jack.why;
        }
        qCWarning(lcMidi).noquote() << QStringLiteral("the JACK MIDI output \"%1\" cannot open (%2); its messages are dropped")
                                           .arg(name_, why);
    }
    if (hasWaiting())
        drainWaiting();
    if (!hasWaiting())
        jack.wantWake.store(false, std::memory_order_release);
}

void KTJackMidiOutput::flush()
{
    Jack& jack = *jack_;
    if (!jack.active.load(std::memory_order_acquire) || jack.wakeFd < 0)
        return;
    jack.flushing.store(true, std::memory_order_release);
    const auto deadline = std::chrono::steady_clock::now() + kFlushWait;
    while (!jack.serverGone.load(std::memory_order_acquire)) {
        jack.woken.store(false, std::memory_order_release);
        if (hasWaiting())
            drainWaiting();
        if (!hasWaiting() && jack_ringbuffer_read_space(jack.ring) == 0)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wakeUp{jack.wakeFd, POLLIN, 0};
        if (::poll(&wakeUp, 1, static_cast<int>(left.count())) > 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(jack.wakeFd, &count, sizeof count);
        }
    }
    jack.flushing.store(false, std::memory_order_release);
}
