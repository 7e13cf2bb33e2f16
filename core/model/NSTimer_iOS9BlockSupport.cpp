#include "NSTimer_iOS9BlockSupport.h"

#include <QPointer>
#include <QVariant>

#include <cmath>
#include <limits>

namespace NSTimer_iOS9BlockSupport {

namespace {

using Block = std::function<void()>;

const char* const kUserInfo = "userInfo";

int intervalInMilliseconds(double seconds)
{
    // A repeating timer at 0 ms would spin the loop; whole milliseconds are what QTimer counts.
    const double milliseconds = std::round(seconds * 1000.0);
    if (!(milliseconds >= 1.0))
        return 1;
    if (milliseconds >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(milliseconds);
}

}  // namespace

QTimer* scheduledTimer_ios9_WithTimeInterval(double interval, bool repeats, std::function<void()> block)
{
    auto* timer = new QTimer();
    timer->setInterval(intervalInMilliseconds(interval));
    timer->setSingleShot(!repeats);
    timer->setTimerType(interval < 1.0 ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer->setProperty(kUserInfo, QVariant::fromValue(Block(std::move(block))));
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        // The callback may delete its own timer.
        QPointer<QTimer> guard(timer);
        runBlock(timer);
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
    if (userInfo.metaType() != QMetaType::fromType<Block>())
        return;
    const Block block = userInfo.value<Block>();
    if (block)
        block();
}

}  // namespace NSTimer_iOS9BlockSupport
