#include "KTStatusDot.h"

#include "KTPalette.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QTimeLine>

#include <cmath>

namespace {

constexpr double kPulseLowOpacity = 0.35;

// The standard ease-in-ease-out timing curve, cubic Bézier (0.42, 0) (0.58, 1).
const QEasingCurve& easeInEaseOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}

}  // namespace

KTStatusDot::KTStatusDot(double diameter, QWidget* parent)
    : QWidget(parent), color_(KTPalette::dotIdle()), diameter_(diameter)
{
    const int side = int(std::ceil(diameter));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(side, side);
    setAttribute(Qt::WA_NoSystemBackground);
}

void KTStatusDot::setColor(const QColor& color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void KTStatusDot::setPulsing(bool pulsing, double period)
{
    if (!pulsing) {
        delete pulse_;
        pulse_ = nullptr;
        setOpacity(1.0);
        return;
    }
    if (pulse_)
        return;
    // One loop is a whole cycle: down over the first half, back up over the second, each half eased.
    // A time line rather than an animation: animations all draw at the animation driver's 60 frames
    // a second, a time line at the interval it is given (on a coarse timer, which the system may
    // gather with other wake-ups).
    pulse_ = new QTimeLine(int(std::lround(period * 1000)), this);
    pulse_->setEasingCurve(QEasingCurve::Linear);
    pulse_->setLoopCount(0);
    pulse_->setUpdateInterval(pulseFrameInterval);
    connect(pulse_, &QTimeLine::valueChanged, this, [this](qreal progress) {
        const double half = progress < 0.5 ? progress * 2 : 2 - progress * 2;
        setOpacity(1.0 - (1.0 - kPulseLowOpacity) * easeInEaseOut().valueForProgress(half));
    });
    if (isVisible())
        pulse_->start();
}

double KTStatusDot::pulsePeriod() const
{
    return pulse_ ? pulse_->duration() / 1000.0 : 0.0;
}

void KTStatusDot::setOpacity(double opacity)
{
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    update();
}

QSize KTStatusDot::sizeHint() const
{
    const int side = int(std::ceil(diameter_));
    return QSize(side, side);
}

void KTStatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    // Half the smaller side: round when square, a capsule otherwise.
    const QRectF bounds(rect());
    const double radius = std::min(bounds.width(), bounds.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    painter.fillPath(path, color_);
}

void KTStatusDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!pulse_)
        return;
    if (pulse_->state() == QTimeLine::Paused)
        pulse_->resume();
    else if (pulse_->state() == QTimeLine::NotRunning)
        pulse_->start();
}

void KTStatusDot::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (pulse_ && pulse_->state() == QTimeLine::Running)
        pulse_->setPaused(true);
}
