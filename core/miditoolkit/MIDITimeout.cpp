#include "MIDITimeout.h"

#include "KTDispatch.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>

// Lives on the main thread: the pending requests are main-loop state, and queued calls aimed at
// it are dropped once it is gone.
class MIDITimeout::Core : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    Core(double interval, bool mainThread, std::function<void()> success, std::function<void()> timeout)
        : interval(interval)
        , mainThread(mainThread)
        , onSuccess(std::move(success))
        , onTimeout(std::move(timeout))
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { fireDueRequests(); });
        if (const QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread())
            moveToThread(app->thread());
    }

    // Main loop.
    void arm()
    {
        pending.push_back({Clock::now() + delay(), cancelGeneration.load()});
        if (!timer.isActive())
            scheduleFront();
    }

    // Any thread. Requests armed so far carry an older generation and are dropped when due; on the
    // main loop they are dropped at once.
    void cancel()
    {
        ++cancelGeneration;
        if (QThread::currentThread() == thread()) {
            pending.clear();
            timer.stop();
        }
    }

    void reportSuccess()
    {
        cancel();
        if (alive && !disableSuccess && onSuccess)
            call(onSuccess);
    }

    void reportTimeout()
    {
        if (alive && !disableFailure && onTimeout)
            call(onTimeout);
    }

    void messageTimeout()
    {
        if (mainThread)
            KTDispatch::async(this, [this] { reportTimeout(); });
        else
            reportTimeout();
    }

    const double interval;
    const bool mainThread;
    const std::function<void()> onSuccess;
    const std::function<void()> onTimeout;
    std::atomic<bool> disableSuccess = false;
    std::atomic<bool> disableFailure = false;
    std::atomic<bool> alive = true;
    // Callbacks running on this thread: a callback may destroy the time-out's owner, and then this
    // object must outlive the call.
    std::atomic<int> busy = 0;

private:
    void call(const std::function<void()>& callback)
    {
        ++busy;
        callback();
        --busy;
    }

    struct Request {
        Clock::time_point due;
        std::uint64_t generation;
    };

    Clock::duration delay() const
    {
        // A week is far beyond any use and keeps the time point arithmetic finite.
        const double seconds = std::isnan(interval) ? 0.0 : std::clamp(interval, 0.0, 7.0 * 24 * 3600);
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    void dropCancelledFront()
    {
        while (!pending.empty() && pending.front().generation != cancelGeneration.load())
            pending.pop_front();
    }

    void scheduleFront()
    {
        dropCancelledFront();
        if (pending.empty())
            return;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now());
        timer.start(std::max(wait, std::chrono::milliseconds(0)));
    }

    void fireDueRequests()
    {
        const auto now = Clock::now();
        // Requests are armed in order with one interval, so the due ones are at the front.
        while (!pending.empty() && pending.front().due <= now) {
            const Request request = pending.front();
            pending.pop_front();
            if (request.generation == cancelGeneration.load())
                messageTimeout();
            if (!alive)
                return;
        }
        scheduleFront();
    }

    std::atomic<std::uint64_t> cancelGeneration = 0;
    std::deque<Request> pending;
    QTimer timer;
};

MIDITimeout::MIDITimeout(double timeoutInterval, bool onMainThread, std::function<void()> success,
                         std::function<void()> timeout)
    : core_(new Core(timeoutInterval, onMainThread, std::move(success), std::move(timeout)))
{
}

MIDITimeout::~MIDITimeout()
{
    core_->alive = false;
    core_->cancel();
    if (QThread::currentThread() == core_->thread() && core_->busy == 0)
        delete core_;
    else
        core_->deleteLater();
}

void MIDITimeout::armLater()
{
    Core* core = core_;
    KTDispatch::async(core, [core] { core->arm(); });
}

void MIDITimeout::succeed()
{
    mainthreadSuccessCall();
}

void MIDITimeout::mainthreadSuccessCall()
{
    if (!core_->mainThread) {
        core_->reportSuccess();
        return;
    }
    Core* core = core_;
    KTDispatch::async(core, [core] { core->reportSuccess(); });
}

void MIDITimeout::messageTimeout()
{
    core_->messageTimeout();
}

double MIDITimeout::timeoutInterval() const
{
    return core_->interval;
}

bool MIDITimeout::mainThread() const
{
    return core_->mainThread;
}

bool MIDITimeout::disableSuccess() const
{
    return core_->disableSuccess;
}

void MIDITimeout::setDisableSuccess(bool disable)
{
    core_->disableSuccess = disable;
}

bool MIDITimeout::disableFailure() const
{
    return core_->disableFailure;
}

void MIDITimeout::setDisableFailure(bool disable)
{
    core_->disableFailure = disable;
}
