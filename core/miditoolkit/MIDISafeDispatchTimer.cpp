#include "MIDISafeDispatchTimer.h"

#include "KTSerialQueue.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

constexpr double kMinimumSeconds = 1e-9;
constexpr double kMinimumHertz = 0.00001;

}  // namespace

double MIDI::SafeDispatchTimer::Rate::secondsValue() const
{
    double seconds = value_;
    if (kind_ == Kind::hertz)
        seconds = 1.0 / (value_ > kMinimumHertz ? value_ : kMinimumHertz);
    return seconds >= kMinimumSeconds ? seconds : kMinimumSeconds;
}

MIDI::SafeDispatchTimer::SafeDispatchTimer(Rate rate, KTSerialQueue* queue, std::chrono::nanoseconds leeway,
                                           std::function<void()> eventHandler)
    : rate_(rate)
    , leeway_(leeway)
    , handler_(std::move(eventHandler))
{
    if (!queue)
        return;
    queue->sync([this, queue] {
        queueIntervalSeconds_ = rate_.secondsValue();
        timer_ = new QTimer(queue->context());
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { tickOnQueue(); });
        // A queue that goes first deletes the timer with its context after its thread ended; the
        // timer must be stopped on that thread while it still runs.
        QTimer* timer = timer_;
        QObject::connect(queue->thread(), &QThread::finished, timer, [timer] { timer->stop(); }, Qt::DirectConnection);
    });
}

MIDI::SafeDispatchTimer::~SafeDispatchTimer()
{
    QTimer* timer = timer_;
    if (!timer)
        return;
    if (QThread::currentThread() == timer->thread()) {
        delete timer;
        return;
    }
    // Waits for the calls queued before (they refer to this object) and for a running handler.
    QMetaObject::invokeMethod(timer, [timer] { delete timer; }, Qt::BlockingQueuedConnection);
}

void MIDI::SafeDispatchTimer::onQueue(std::function<void()> fn)
{
    QTimer* timer = timer_;
    if (!timer)
        return;
    if (QThread::currentThread() == timer->thread())
        fn();
    else
        QMetaObject::invokeMethod(timer, std::move(fn), Qt::QueuedConnection);
}

void MIDI::SafeDispatchTimer::resumeOnQueue()
{
    // The first deadline is the moment of resuming, as a dispatch source scheduled "now" has it.
    schedule_ = KTTickSchedule(KTTickSchedule::Clock::now(), queueIntervalSeconds_);
    servedTick_ = 0;
    ticking_ = true;
    if (handler_)
        handler_();
    armForNextTick();
}

void MIDI::SafeDispatchTimer::tickOnQueue()
{
    if (!ticking_)
        return;
    if (handler_)
        handler_();
    armForNextTick();
}

void MIDI::SafeDispatchTimer::armForNextTick()
{
    // The handler may have stopped the timer, or started it again (which armed it already).
    if (!ticking_ || timer_->isActive())
        return;
    const auto now = KTTickSchedule::Clock::now();
    servedTick_ = schedule_.nextTick(servedTick_, now);
    // Rounded up: a tick never comes before its deadline, so the ticks never run ahead of the rate.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(schedule_.deadline(servedTick_) - now);
    timer_->start(std::clamp(wait, std::chrono::milliseconds(1), std::chrono::milliseconds(std::numeric_limits<int>::max())));
}

void MIDI::SafeDispatchTimer::start()
{
    if (running_)
        return;
    running_ = true;
    onQueue([this] { resumeOnQueue(); });
}

void MIDI::SafeDispatchTimer::restart()
{
    running_ = true;
    const double interval = rate_.secondsValue();
    onQueue([this, interval] {
        queueIntervalSeconds_ = interval;
        timer_->stop();
        resumeOnQueue();
    });
}

void MIDI::SafeDispatchTimer::stop()
{
    if (!running_)
        return;
    running_ = false;
    onQueue([this] {
        ticking_ = false;
        timer_->stop();
    });
}

void MIDI::SafeDispatchTimer::setEventHandler(std::function<void()> handler)
{
    onQueue([this, handler = std::move(handler)]() mutable { handler_ = std::move(handler); });
}
