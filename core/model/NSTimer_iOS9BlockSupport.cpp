/*
 * Wraps a callback in a QTimer. The factory stores the callback as a QVariant property and
 * connects timeout to runBlock, which reads it back and runs it.
 */
#include "NSTimer_iOS9BlockSupport.h"

#include "KTDispatch.h"

#include <QPointer>
#include <QVariant>

namespace NSTimer_iOS9BlockSupport {

namespace {

using Block = std::function<void()>;

// Property name shared by the factory and runBlock.
const char* const kUserInfo = "userInfo";

}  // namespace

QTimer* scheduledTimer_ios9_WithTimeInterval(double interval, bool repeats, std::function<void()> block)
{
    auto* timer = new QTimer();
    timer->setInterval(KTDispatch::repeatingIntervalMilliseconds(interval));
    timer->setSingleShot(!repeats);
    timer->setTimerType(interval < 1.0 ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer->setProperty(kUserInfo, QVariant::fromValue(Block(std::move(block))));
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        // The callback may delete its own timer.
        QPointer<QTimer> guard(timer);
        runBlock(timer);
        // deleteLater rather than delete, because this lambda is still running inside the timer's
        // own signal.
        if (guard && guard->isSingleShot())
            guard->deleteLater();
    });
    timer->start();
    return timer;
}

void runBlock(QTimer* timer)
{
    if (!timer)
        return;
    const QVariant userInfo = timer->property(kUserInfo);
    // Only a property holding exactly this std::function type runs.
    if (userInfo.metaType() != QMetaType::fromType<Block>())
        return;
    const Block block = userInfo.value<Block>();
    if (block)
        block();
}

}  // namespace NSTimer_iOS9BlockSupport
