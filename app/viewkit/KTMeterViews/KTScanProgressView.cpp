/*
 * Draws a fill sliding over a rounded track. startAnimation() builds a looping QVariantAnimation
 * whose value is the fill's left edge; each value change stores that offset and repaints. The
 * animation's range is fixed from the width at creation, so resizeEvent rebuilds it for a new
 * width. Show and hide events resume and pause it.
 */
#include "KTScanProgressView.h"

#include "KTPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

constexpr double kRadius = 1.5;
constexpr double kFillFraction = 0.3;

}  // namespace

KTScanProgressView::KTScanProgressView(QWidget* parent) : QWidget(parent), accentColor_(KTPalette::scanAccent())
{
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_NoSystemBackground);
}

void KTScanProgressView::startAnimation()
{
    if (!wantsAnimation_ || width() <= 0)
        return;
    // Any earlier slide is deleted before the new one replaces it, so only one animation ever
    // drives offset_.
    delete slide_;
    const double fill = kFillFraction * width();
    slide_ = new QVariantAnimation(this);
    slide_->setStartValue(-fill);
    // Example: 200 px wide gives a 60 px fill that slides from -60 to 192, where its left edge
    // sits at 96 % of the width.
    slide_->setEndValue(3.2 * fill);
    slide_->setDuration(slideDurationMs);
    slide_->setLoopCount(-1);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        offset_ = value.toDouble();
        update();
    });
    // Remembered so resizeEvent can tell a real change of width from another layout pass.
    slideWidth_ = width();
    offset_ = -fill;
    // A hidden view keeps the new slide stopped; showEvent starts it once the view appears.
    if (isVisible())
        slide_->start();
    update();
}

QRectF KTScanProgressView::fillRect() const
{
    return QRectF(offset_, 0, kFillFraction * width(), height());
}

void KTScanProgressView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath clip;
    clip.addRoundedRect(bounds, kRadius, kRadius);
    // The clip hides the parts of the fill that slide beyond the track's rounded ends.
    painter.setClipPath(clip);
    QPainterPath track;
    track.addRoundedRect(bounds, kRadius, kRadius);
    painter.fillPath(track, QColor::fromRgbF(1, 1, 1, 0.08f));
    QPainterPath fill;
    fill.addRoundedRect(fillRect(), kRadius, kRadius);
    painter.fillPath(fill, accentColor_);
}

void KTScanProgressView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The slide's reach depends on the width, so a new width starts it afresh; any other layout
    // pass leaves it where it is rather than jumping back to the start.
    if (wantsAnimation_ && width() != slideWidth_)
        startAnimation();
}

void KTScanProgressView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (slide_ && slide_->state() == QAbstractAnimation::Paused)
        slide_->resume();
    else if (slide_ && slide_->state() == QAbstractAnimation::Stopped)
        slide_->start();
}

void KTScanProgressView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (slide_ && slide_->state() == QAbstractAnimation::Running)
        slide_->pause();
}
