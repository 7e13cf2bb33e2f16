#include "KTClock.h"

#include "KTDispatch.h"
#include "KTLog.h"
#include "KTMIDIManager.h"
#include "KTNotificationCenter.h"

#include <QLocale>
#include <QVariant>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace {

using Nanoseconds = KTClockTimeSource::Nanoseconds;

// The clock's own ticks cycle through 0 .. 2^64 - 2.
constexpr quint64 kCountCycle = std::numeric_limits<quint64>::max();

quint64 advancedCount(quint64 count, quint64 ticks)
{
    count %= kCountCycle;
    ticks %= kCountCycle;
    const quint64 room = kCountCycle - count;
    return ticks < room ? count + ticks : ticks - room;
}

// A number as the standard output lines show it: the shortest text that reads back to the same
// value, a whole number keeping one decimal ("12.0").
QString numberText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace

struct KTClock::Core : std::enable_shared_from_this<KTClock::Core> {
    Core(KTNotificationCenter& center, std::shared_ptr<KTClockTimeSource> timeSource)
        : center(center), timeSource(std::move(timeSource))
    {
    }

    KTNotificationCenter& center;
    const std::shared_ptr<KTClockTimeSource> timeSource;

    std::atomic<KTClockSource> clockSource{KTClockSource::internalClock};
    std::atomic<bool> isRunning{false};
    std::atomic<double> bpm{kDefaultBpm};
    std::atomic<quint64> midiQN{0};
    std::atomic<bool> postingPending{false};
    std::atomic<bool> closed{false};

    // The timer: guarded by mutex, which is never held while anything else runs.
    std::mutex mutex;
    bool timerActive = false;
    Nanoseconds runStart{0};
    double periodNs = 0;
    quint64 ticksThisRun = 0;
    bool quit = false;
    std::thread thread;

    // Tick k of the run. Rounded once per deadline, never summed, so no error builds up.
    Nanoseconds deadline(quint64 tick) const
    {
        return runStart + Nanoseconds(std::llround(static_cast<double>(tick) * periodNs));
    }

    // The last tick whose deadline is not after now (the caller knows tick ticksThisRun is due).
    quint64 lastDueTick(Nanoseconds now) const
    {
        auto last = static_cast<quint64>(static_cast<double>((now - runStart).count()) / periodNs);
        last = std::max(last, ticksThisRun);
        while (deadline(last) > now && last > ticksThisRun)
            --last;
        while (deadline(last + 1) <= now)
            ++last;
        return last;
    }

    // With mutex held.
    void startTimerLocked()
    {
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
        if (timerActive)
            return;
        timerActive = true;
        runStart = timeSource->now();
        periodNs = quantiomToSecondsInterval(bpmToQuantiom(bpm.load())) * 1e9;
        ticksThisRun = 0;
    }

    void stopTimer()
    {
        {
            const std::lock_guard lock(mutex);
            timerActive = false;
        }
        timeSource->wake();
    }

    void run()
    {
        prepareThread();
        std::unique_lock lock(mutex);
        while (!quit) {
            if (!timerActive) {
                lock.unlock();
                timeSource->sleepUntil(std::nullopt);
                lock.lock();
                continue;
            }
            const Nanoseconds now = timeSource->now();
            const Nanoseconds next = deadline(ticksThisRun);
            if (now < next) {
                lock.unlock();
                timeSource->sleepUntil(next);
                lock.lock();
                continue;
            }
            const quint64 last = lastDueTick(now);
            const quint64 due = last - ticksThisRun + 1;
            ticksThisRun = last + 1;
            midiQN.store(advancedCount(midiQN.load(), due));
            lock.unlock();
            announce();
            lock.lock();
        }
    }

    static void prepareThread()
    {
        pthread_setname_np(pthread_self(), "velmora.clock");
        // The kernel may otherwise let a sleep overrun by its default slack of 50 microseconds.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        // Real-time scheduling where the user is allowed it (an audio group's rtprio limit); the
        // ordinary policy otherwise, which keeps time as well on an idle machine.
        sched_param parameters{};
        parameters.sched_priority = 10;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) != 0)
            qCDebug(lcSequencer) << "the clock thread runs without real-time priority";
    }

    void shutdown()
    {
        closed = true;
        {
            const std::lock_guard lock(mutex);
            quit = true;
        }
        timeSource->wake();
        if (thread.joinable())
            thread.join();
    }

    // One posting at a time: it reads the count when it runs, so a tick that comes while one
    // waits is announced by it.
    void announce()
    {
        if (postingPending.exchange(true))
            return;
        KTDispatch::async([self = shared_from_this()] {
            self->postingPending = false;
            if (self->closed)
                return;
            self->center.post(QString::fromLatin1(MIDIQN), nullptr,
                              {{QString::fromLatin1(MIDIQN), QVariant::fromValue<quint64>(self->midiQN.load())}});
        });
    }

    void setClockSource(KTClockSource source)
    {
        clockSource = source;
        if (source == KTClockSource::externalClock)
            stopTimer();
    }

    void externalTick(quint64 total)
    {
        if (closed)
            return;
        setClockSource(KTClockSource::externalClock);
        {
            const std::lock_guard lock(mutex);
            midiQN = total;
        }
        announce();
    }
};

KTClock* KTClock::shared()
{
    // Never destroyed: the engine and the main loop may still call into it while statics go away.
    static KTClock* const instance =
        new KTClock(KTNotificationCenter::defaultCenter(), KTMIDIManager::shared(), KTClockTimeSource::monotonic());
    return instance;
}

KTClock::KTClock(KTNotificationCenter& center, KTMIDIManager* engine, std::shared_ptr<KTClockTimeSource> timeSource)
    : core_(std::make_shared<Core>(center, std::move(timeSource)))
{
    if (engine)
        linkEngine(*engine);
}

void KTClock::linkEngine(KTMIDIManager& engine)
{
    // One registrar for both calls, so the engine keeps one registration with all four callbacks.
    const std::shared_ptr<void> registrar = core_;
    const std::weak_ptr<Core> weakCore = core_;
    engine.registerForQNChanges(registrar, [weakCore](std::uint64_t total) {
        if (const auto core = weakCore.lock())
            core->externalTick(total);
    });
    engine.registerForTempoChanges(
        registrar,
        [weakCore](bool started) {
            if (const auto core = weakCore.lock(); core && !core->closed)
                core->isRunning = started;
        },
        [weakCore](double position, std::int32_t bar, std::int32_t beat, std::int32_t beatDivision) {
            if (const auto core = weakCore.lock(); !core || core->closed)
                return;
            KTLog::standardOutput(QStringLiteral("position  %1:%2:%3:%4)")
                                      .arg(numberText(position))
                                      .arg(bar)
                                      .arg(beat)
                                      .arg(beatDivision));
        },
        [weakCore](double bpm) {
            if (const auto core = weakCore.lock(); !core || core->closed)
                return;
            KTLog::standardOutput(QStringLiteral("tempo ") + numberText(bpm));
        });
}

KTClock::~KTClock()
{
    core_->shutdown();
}

void KTClock::start()
{
    {
        const std::lock_guard lock(core_->mutex);
        core_->isRunning = true;
        core_->startTimerLocked();
    }
    core_->timeSource->wake();
}

void KTClock::pause()
{
    {
        // isRunning changes with the timer, so a tempo change on another thread cannot slip a
        // new timer in behind a pause.
        const std::lock_guard lock(core_->mutex);
        core_->isRunning = false;
        core_->timerActive = false;
    }
    core_->timeSource->wake();
}

KTClockSource KTClock::clockSource() const
{
    return core_->clockSource;
}

void KTClock::setClockSource(KTClockSource source)
{
    core_->setClockSource(source);
}

bool KTClock::isRunning() const
{
    return core_->isRunning;
}

void KTClock::setIsRunning(bool isRunning)
{
    core_->isRunning = isRunning;
}

double KTClock::bpm() const
{
    return core_->bpm;
}

void KTClock::setBpm(double bpm)
{
    if (!(bpm >= kMinimumBpm && bpm <= kMaximumBpm)) {
        qCWarning(lcSequencer).noquote() << "refused a tempo of" << numberText(bpm) << "bpm; the clock keeps"
                                         << numberText(core_->bpm.load()) << "bpm";
        return;
    }
    {
        const std::lock_guard lock(core_->mutex);
        core_->bpm = bpm;
        if (!core_->isRunning)
            return;
        core_->timerActive = false;
        core_->startTimerLocked();
    }
    core_->timeSource->wake();
}

quint64 KTClock::midiQN() const
{
    return core_->midiQN;
}

bool KTClock::hasTimer() const
{
    const std::lock_guard lock(core_->mutex);
    return core_->timerActive;
}
