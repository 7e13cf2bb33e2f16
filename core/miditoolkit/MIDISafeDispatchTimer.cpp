#include "MIDISafeDispatchTimer.h"

#include "KTDispatch.h"
#include "KTSerialQueue.h"

#include <QThread>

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
    const int interval = KTDispatch::repeatingIntervalMilliseconds(rate_.secondsValue());
    queue->sync([this, queue, interval] {
        timer_ = new QTimer(queue->context());
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(interval);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
            if (handler_)
                handler_();
        });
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
    timer_->start();
    if (handler_)
        handler_();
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
    const int interval = KTDispatch::repeatingIntervalMilliseconds(rate_.secondsValue());
    onQueue([this, interval] {
        timer_->setInterval(interval);
        resumeOnQueue();
    });
}

void MIDI::SafeDispatchTimer::stop()
{
    if (!running_)
        return;
    running_ = false;
    onQueue([this] { timer_->stop(); });
}

void MIDI::SafeDispatchTimer::setEventHandler(std::function<void()> handler)
{
    onQueue([this, handler = std::move(handler)]() mutable { handler_ = std::move(handler); });
}
