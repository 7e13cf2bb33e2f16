#include "KTJackMidiOutput.h"

#include "KTJackServerAdvice.h"
#include "KTLog.h"
#include "KTMIDIBackgroundWork.h"
#include "KTTestOverride.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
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
// How long closing lets what was sent go out (then it waits up to kCloseWait for the client to close).
constexpr std::chrono::milliseconds kFlushWait{500};
// How long an output that reopens waits between attempts to reach a server: as often as the
// loop-back channel tries its port, and rarely enough to cost nothing while no server runs.
constexpr std::chrono::milliseconds kRetryInterval{2000};
// How often the end of libjack's notification thread is looked for (see Jack::awaitNotifierEnd()):
// first soon, as it usually ends within a few milliseconds, then more and more rarely while a server
// that is going away takes its time.
constexpr std::chrono::milliseconds kFirstNotifierLook{1};
constexpr std::chrono::milliseconds kLongestNotifierLook{100};

// Whether a thread of this process has ended. Its ID goes to no other thread before the system's
// process IDs wrap around.
bool threadEnded(pid_t thread)
{
    return ::tgkill(::getpid(), thread, 0) != 0 && errno == ESRCH;
}

KTTestOverride<std::function<void()>>& openingWait()
{
    static KTTestOverride<std::function<void()>> wait;
    return wait;
}

}  // namespace

struct KTJackMidiOutput::Jack {
    // opening: a libjack call that opens a client is under way (it may not return soon).
    // open: the client is open; its port is not asked for yet.
    // active: the port is registered and the client active.
    // absent: no client: no server answered, or the server shut the client down; an output that
    //         reopens tries again after kRetryInterval.
    // failed: no client, and none will come.
    // closed: the output and its client are gone.
    enum class Phase { opening, open, active, absent, failed, closed };
    // Why messages are dropped while no client is active.
    enum class Absence { none, noServer, serverShutDown, refused };

    Jack(std::size_t ringBytes, const QString& name, KTJackClientNames::Naming clientNaming, Reopen reopening)
        : ring(jack_ringbuffer_create(ringBytes)),
          wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
          clientName(name),
          naming(clientNaming),
          reopen(reopening == Reopen::whenServerReturns)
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

    // Guards phase, absence, why, losses, portName, publishAsked and closing, and makes a write
    // into the ring and the end of a client exclude each other: once a client is no longer active
    // nothing is written for it, so what its end leaves in the ring can be thrown away.
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::opening;
    Absence absence = Absence::none;
    QString why;
    // How many times the output went from usable (or still opening) to absent or failed, and why
    // the last time.
    std::uint64_t losses = 0;
    Absence lostFor = Absence::none;
    QString lostWhy;
    QByteArray portName;
    bool publishAsked = false;
    bool closing = false;
    // Held by connectTo() while it uses the client and by the opening thread while it closes the
    // client, so that one never closes it under the other.
    std::mutex clientInUse;
    // The phase as the per-message path and connectTo() read it, without the lock.
    std::atomic<bool> active{false};
    // Set on a JACK thread (under the lock) when the server ends the client.
    std::atomic<bool> serverGone{false};
    // The thread that said so: libjack's notification thread of the client (see awaitNotifierEnd()).
    std::atomic<pid_t> notifier{0};
    // Held (under the lock) from then until the client is closed: no other client of the program
    // opens meanwhile.
    std::optional<KTJackClientNames::LeftByServer> leftByServer;
    // Set by the main thread while messages wait (or it flushes); the process thread then wakes it
    // once, when the ring has room, until the main thread clears woken.
    std::atomic<bool> wantWake{false};
    std::atomic<bool> flushing{false};
    std::atomic<bool> woken{false};

    // Written by the opening thread while no client is active (so before any process cycle).
    jack_client_t* client = nullptr;
    // Set before the client is activated, cleared once it is closed: the process thread reads it.
    std::atomic<jack_port_t*> port{nullptr};
    jack_ringbuffer_t* ring;
    std::size_t wakeRoom = 0;
    const int wakeFd;
    const QString clientName;
    const KTJackClientNames::Naming naming;
    const bool reopen;

    void signal() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    // Moves to next; tells the main thread when the client became active or the output was lost
    // (a reopening output that fails again while it tries changes nothing the main thread needs).
    void setPhase(Phase next, Absence reason = Absence::none, const QString& failure = QString())
    {
        bool tell = next == Phase::active;
        {
            std::lock_guard lock(mutex);
            if (next == Phase::absent || next == Phase::failed) {
                if (absence == Absence::none) {
                    ++losses;
                    lostFor = reason;
                    lostWhy = failure;
                    tell = true;
                }
                absence = reason;
                why = failure;
            } else if (next == Phase::active) {
                absence = Absence::none;
            }
            phase = next;
            if (next == Phase::active)
                active.store(true, std::memory_order_release);
        }
        changed.notify_all();
        if (tell)
            signal();
    }

    // The opening thread: opens the client, publishes the port when asked, and closes the client
    // when the output goes; an output that reopens goes round again while the server is missing.
    // Every libjack call that waits on the server is made here.
    static void run(const std::shared_ptr<Jack>& jack)
    {
        for (;;) {
            if (!jack->serve())
                return;
            std::unique_lock lock(jack->mutex);
            // Sleeps until the next attempt; the output's end wakes it at once.
            if (jack->changed.wait_for(lock, kRetryInterval, [&] { return jack->closing; })) {
                jack->phase = Phase::closed;
                return;
            }
            jack->phase = Phase::opening;
        }
    }

    // One client, from its opening to its end. True when the output is to try again.
    bool serve()
    {
        // Counted until libjack is done with this client: a program that ends finds it counted only
        // when the server kept it waiting.
        std::optional<KTMIDIBackgroundWork::Scope> counted(std::in_place);
        if (const std::function<void()> wait = openingWait().get())
            wait();
        unsigned status = 0;
        jack_client_t* opened = KTJackClientNames::open(clientName, naming, &status);
        if (!opened) {
            counted.reset();
            const QString failure = (status & JackServerFailed)
                ? QStringLiteral("JACK server not running?")
                : QStringLiteral("JACK refused the client (status 0x%1)").arg(status, 0, 16);
            setPhase(reopen ? Phase::absent : Phase::failed, Absence::noServer, failure);
            return reopen;
        }
        client = opened;
        // Registered before anything else, so that a server that goes before the port is published
        // is noticed too.
        jack_on_info_shutdown(client, &Jack::serverShutDown, this);
        setPhase(Phase::open);

        QByteArray asked;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return publishAsked || closing || serverGone.load(std::memory_order_relaxed); });
            if (!closing && !serverGone.load(std::memory_order_relaxed))
                asked = portName;
        }
        QString refusal;
        if (!asked.isNull())
            refusal = activate(asked);
        if (refusal.isNull()) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return closing || serverGone.load(std::memory_order_relaxed); });
        }
        const bool shutDown = serverGone.load(std::memory_order_acquire);
        // Said at once; the close waits for libjack (see closeClient()).
        if (shutDown)
            setPhase(reopen ? Phase::absent : Phase::failed, Absence::serverShutDown,
                     QStringLiteral("the JACK server shut the client down"));
        closeClient();
        counted.reset();

        std::unique_lock lock(mutex);
        serverGone.store(false, std::memory_order_relaxed);
        notifier.store(0, std::memory_order_relaxed);
        if (closing) {
            phase = Phase::closed;
            lock.unlock();
            changed.notify_all();
            return false;
        }
        lock.unlock();
        // A refusal too is tried again by an output that reopens: the server may be going away,
        // before it says so.
        if (!shutDown)
            setPhase(reopen ? Phase::absent : Phase::failed, Absence::refused, refusal);
        return reopen;
    }

    // Registers the port under kOpeningPortName, activates the client, then gives the port its
    // name; a null text when it is active, else why not.
    // - The port is registered while the client is inactive: a port registered on an active client
    //   of a synchronous server under load could leave the server waiting for a cycle that never
    //   ended, every client idle, for the server's whole time-out.
    // - It takes its name only once it can be connected to: JACK refuses a connection to a port of
    //   a client that is not active yet, and a patchbay or synthesizer that sees the port under its
    //   name and connects at once would not try again.
    // Every reopening comes through here too.
    QString activate(const QByteArray& name)
    {
        if (!ring || wakeFd < 0)
            return QStringLiteral("no memory for the JACK output's buffer");
        const auto refused = [&] { return QStringLiteral("JACK refused the port \"%1\"").arg(QString::fromUtf8(name)); };
        jack_port_t* registered = jack_port_register(client, kOpeningPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!registered)
            return refused();
        port.store(registered, std::memory_order_release);
        jack_set_process_callback(client, &Jack::process, this);
        if (jack_activate(client) != 0)
            return QStringLiteral("cannot activate the JACK client");
        if (jack_port_rename(client, registered, name.constData()) != 0) {
            jack_deactivate(client);
            return refused();
        }
        setPhase(Phase::active);
        return QString();
    }

    // Ends the client. Once deactivated the process callback has finished and is not called again;
    // closing then ends the client's threads (a client its server shut down has none left to
    // deactivate). Only then may the port go and the ring be emptied: nothing writes into it once
    // the client is no longer active, and what the old client left must not go out on the next.
    // A client whose server shut it down, before or while it closes, is closed only once libjack
    // has finished with what that server said last (awaitNotifierEnd()), however long that takes:
    // neither the output's end nor anything else cuts that short.
    void closeClient()
    {
        std::lock_guard inUse(clientInUse);
        bool wasActive = false;
        {
            std::lock_guard lock(mutex);
            wasActive = active.exchange(false, std::memory_order_acq_rel);
        }
        if (wasActive && !serverGone.load(std::memory_order_acquire))
            jack_deactivate(client);
        awaitNotifierEnd();
        jack_client_close(client);
        {
            std::lock_guard lock(mutex);
            leftByServer.reset();
        }
        client = nullptr;
        port.store(nullptr, std::memory_order_relaxed);
        if (ring)
            jack_ringbuffer_read_advance(ring, jack_ringbuffer_read_space(ring));
    }

    // JACK's process thread: whole messages from the ring buffer into the port's buffer, all at the
    // start of the cycle, in order; then, when the main thread waits for room, one wake-up.
    static int process(jack_nframes_t frames, void* argument)
    {
        auto* jack = static_cast<Jack*>(argument);
        jack_port_t* port = jack->port.load(std::memory_order_acquire);
        void* buffer = jack_port_get_buffer(port, frames);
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

    // libjack's notification thread: wakes the opening thread, which ends the client.
    static void serverShutDown(jack_status_t, const char*, void* argument)
    {
        auto* jack = static_cast<Jack*>(argument);
        {
            std::lock_guard lock(jack->mutex);
            jack->notifier.store(::gettid(), std::memory_order_release);
            jack->leftByServer.emplace();
            jack->serverGone.store(true, std::memory_order_release);
        }
        jack->changed.notify_all();
    }

    // Returns once the thread that said the server shut the client down has ended; at once when
    // none said so. jack_client_close() cancels that thread wherever it is (libjack's threads are
    // cancelled asynchronously). A server that goes away first says so, then ends its other clients
    // one by one, and the thread takes each end under a lock that libjack's every client of the
    // process shares, until the server's socket closes and the thread ends. A cancel that lands
    // under that lock leaves it held for good: the close itself then waits for it for ever, holding
    // the lock that every later opening of a JACK client in the process takes, so MIDI would never
    // come back. libjack offers no way to wait for the thread, so its end is looked for.
    // Limitation: a server that goes away after this returned and before the close has cancelled the
    // thread (a few microseconds) can still catch the thread under that lock.
    void awaitNotifierEnd() const
    {
        const pid_t thread = notifier.load(std::memory_order_acquire);
        if (thread == 0)
            return;
        std::chrono::milliseconds pause = kFirstNotifierLook;
        while (!threadEnded(thread)) {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, kLongestNotifierLook);
        }
    }
};

std::unique_ptr<KTJackMidiOutput> KTJackMidiOutput::open(const QString& clientName, QString* why, Reopen reopen,
                                                         KTJackClientNames::Naming naming, std::size_t ringBufferBytes)
{
    auto jack = std::make_shared<Jack>(ringBufferBytes, clientName, naming, reopen);
    std::thread(&Jack::run, jack).detach();
    std::unique_lock lock(jack->mutex);
    jack->changed.wait_for(lock, kOpenWait, [&] { return jack->phase != Jack::Phase::opening; });
    if (jack->phase == Jack::Phase::failed) {
        *why = jack->why;
        return nullptr;
    }
    lock.unlock();
    return std::unique_ptr<KTJackMidiOutput>(new KTJackMidiOutput(std::move(jack)));
}

void KTJackMidiOutput::setOpeningWaitForTesting(std::function<void()> wait)
{
    openingWait().set(std::move(wait));
}

KTJackMidiOutput::KTJackMidiOutput(std::shared_ptr<Jack> jack) : jack_(std::move(jack))
{
    // One reader: JACK's process thread, through the ring buffer, which throws nothing away.
    addReader(0, 0, Kind::plain);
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
    // Only a client that is open is waited for. A server that does not answer keeps the opening
    // thread; it ends on its own (the thread holds what it needs), and the program does not wait
    // for it at its end. One that never answered the opening is not waited for at all, and with
    // no client (none opened, or the last one ended) there is nothing to close. A client its
    // server shut down is closed by the opening thread once libjack lets it (Jack::closeClient()),
    // whether or not the output is still there.
    if (jack_->phase != Jack::Phase::open && jack_->phase != Jack::Phase::active)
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
    jack.changed.wait_for(lock, kOpenWait, [&] {
        return jack.phase == Jack::Phase::active || jack.phase == Jack::Phase::failed || jack.phase == Jack::Phase::absent;
    });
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
    // The opening thread holds it only while it ends the client: then there is nothing to connect.
    std::unique_lock inUse(jack_->clientInUse, std::try_to_lock);
    if (!inUse.owns_lock() || !isActive())
        return refused(QStringLiteral("the JACK output is not published"));
    const int result = jack_connect(jack_->client, jack_port_name(jack_->port), destinationPort.toUtf8().constData());
    if (result != 0 && result != EEXIST)
        return refused(QStringLiteral("JACK cannot connect \"%1\" to \"%2\"").arg(name_, destinationPort));
    return {};
}

KTMIDIBufferedOutput::Handed KTJackMidiOutput::hand(ReaderID, std::span<const std::uint8_t> message)
{
    Jack& jack = *jack_;
    if (message.empty() || message.size() > kMaxMessageBytes) {
        refusal_ = Refusal::notAMessage;
        refusedBytes_ = message.size();
        return Handed::refused;
    }
    if (jack.serverGone.load(std::memory_order_acquire)) {
        refusal_ = Refusal::shutDown;
        ++droppedWhileGone_;
        return Handed::refused;
    }
    std::lock_guard lock(jack.mutex);
    if (!jack.active.load(std::memory_order_relaxed)) {
        switch (jack.absence) {
        case Jack::Absence::none:
            return Handed::full;  // still opening: it goes out once the server answers
        case Jack::Absence::noServer:
            refusal_ = Refusal::noServer;
            break;
        case Jack::Absence::serverShutDown:
            refusal_ = Refusal::shutDown;
            break;
        case Jack::Absence::refused:
            refusal_ = Refusal::serverRefused;
            break;
        }
        ++droppedWhileGone_;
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

QString KTJackMidiOutput::refusal() const
{
    switch (refusal_) {
    case Refusal::notAMessage:
        return QStringLiteral("a MIDI message of %1 bytes cannot go out").arg(refusedBytes_);
    case Refusal::noServer:
        return QStringLiteral("no JACK server answers; message dropped");
    case Refusal::shutDown:
        return QStringLiteral("the JACK server has shut down; message dropped");
    case Refusal::serverRefused: {
        std::lock_guard lock(jack_->mutex);
        return jack_->why;
    }
    }
    return {};
}

void KTJackMidiOutput::waitForRoom(Progress)
{
    jack_->wantWake.store(true, std::memory_order_release);
}

void KTJackMidiOutput::wake()
{
    Jack& jack = *jack_;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(jack.wakeFd, &count, sizeof count);
    jack.woken.store(false, std::memory_order_release);
    reportAvailability();
    if (hasWaiting())
        drainWaiting();
    if (!hasWaiting())
        jack.wantWake.store(false, std::memory_order_release);
}

void KTJackMidiOutput::reportAvailability()
{
    Jack& jack = *jack_;
    Jack::Phase phase = Jack::Phase::opening;
    Jack::Absence absence = Jack::Absence::none;
    std::uint64_t losses = 0;
    QString why;
    {
        std::lock_guard lock(jack.mutex);
        phase = jack.phase;
        losses = jack.losses;
        if (losses != lossesSeen_) {
            absence = jack.lostFor;
            why = jack.lostWhy;
        }
    }
    const QString name = name_.isEmpty() ? jack.clientName : name_;
    if (losses != lossesSeen_) {
        lossesSeen_ = losses;
        // What waited for the client that went must not go out on the next one, seconds late.
        if (hasWaiting())
            dropWaiting(why);
        if (!goneReported_) {
            goneReported_ = true;
            QString line = absence == Jack::Absence::serverShutDown
                ? QStringLiteral("the JACK server shut the MIDI output \"%1\" down").arg(name)
                : QStringLiteral("the JACK MIDI output \"%1\" cannot open (%2)").arg(name, why);
            if (absence == Jack::Absence::noServer)
                line += QStringLiteral("; ") + KTJackServerAdvice::unreachableAdvice();
            if (jack.reopen)
                qCWarning(lcMidi).noquote() << QStringLiteral("MIDI unavailable: %1; its messages are dropped until a JACK "
                                                              "server answers (tried every %2 s)")
                                                   .arg(line)
                                                   .arg(kRetryInterval.count() / 1000);
            else
                qCWarning(lcMidi).noquote() << line + QStringLiteral("; its messages are dropped");
        }
    }
    if (phase == Jack::Phase::active && goneReported_) {
        goneReported_ = false;
        qCInfo(lcMidi).noquote() << QStringLiteral("MIDI is back: the JACK MIDI output \"%1\" is published on the JACK "
                                                   "server \"%2\"; messages dropped while it was gone: %3")
                                        .arg(name, KTJackServerAdvice::serverName())
                                        .arg(droppedWhileGone_);
        droppedWhileGone_ = 0;
    }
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
