/*
 * Queues callables onto the Qt event loop of a context object's thread, with the application
 * object as the default context, either for the next turn or after a delay. The delayed form arms
 * a single-shot timer directly when already on the context's thread, and otherwise first queues
 * the arming onto that thread. Before an application object exists, isMainThread is false and
 * nothing is queued.
 */
#include "KTDispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>

namespace KTDispatch {

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void async(std::function<void()> fn)
{
    async(QCoreApplication::instance(), std::move(fn));
}

void async(const QObject* context, std::function<void()> fn)
{
    if (!context)
        context = QCoreApplication::instance();
    if (!context)
        return;
    QMetaObject::invokeMethod(const_cast<QObject*>(context), std::move(fn), Qt::QueuedConnection);
}

void after(double seconds, const QObject* context, std::function<void()> fn)
{
    if (!context)
        context = QCoreApplication::instance();
    if (!context)
        return;
    // The negated comparison also sends NaN here, so it runs on the next turn.
    if (!(seconds > 0)) {
        async(context, std::move(fn));
        return;
    }
    // For example, 1.5 s becomes 1500 ms and 0.0004 s becomes 0 ms.
    const int ms = static_cast<int>(std::lround(seconds * 1000.0));
    const auto type = seconds < 1.0 ? Qt::PreciseTimer : Qt::CoarseTimer;
    if (QThread::currentThread() == context->thread()) {
        QTimer::singleShot(ms, type, context, std::move(fn));
        return;
    }
    // QTimer must be armed on the thread of its context.
    QMetaObject::invokeMethod(
        const_cast<QObject*>(context),
        [ms, type, context, fn = std::move(fn)]() mutable { QTimer::singleShot(ms, type, context, std::move(fn)); },
        Qt::QueuedConnection);
}

int repeatingIntervalMilliseconds(double seconds)
{
    const double milliseconds = std::round(seconds * 1000.0);
    // NaN fails this comparison too. For example, 0.0004 s rounds to 0 and returns 1.
    if (!(milliseconds >= 1.0))
        return 1;
    // This clamps before the cast, because converting a double beyond int's range is undefined.
    if (milliseconds >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(milliseconds);
}

}  // namespace KTDispatch
