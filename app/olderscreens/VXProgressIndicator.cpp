/*
 * Draws a thin rounded track with a gradient highlight that sweeps left to right while animating.
 * A timer at about 30 frames per second advances a frame counter and repaints. The timer runs only
 * while animation is requested and the widget is visible, and this is rechecked on start, stop,
 * show and hide.
 */
#include "VXProgressIndicator.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// One sweep across the track takes this many frames at 30 frames per second.
constexpr int kFramesPerSweep = 45;

}  // namespace

VXProgressIndicator::VXProgressIndicator(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(6);
    // 1000 / 30 truncates to 33 ms, which is slightly over 30 frames per second.
    frameTimer_.setInterval(1000 / 30);
    connect(&frameTimer_, &QTimer::timeout, this, [this] {
        // Wraps at 45 frames, about 1.5 s per sweep.
        phase_ = (phase_ + 1) % kFramesPerSweep;
        update();
    });
}

void VXProgressIndicator::startAnimation()
{
    animating_ = true;
    updateTimer();
    update();
}

void VXProgressIndicator::stopAnimation()
{
    animating_ = false;
    updateTimer();
    update();
}

void VXProgressIndicator::updateTimer()
{
    if (animating_ && isVisible())
        frameTimer_.start();
    else
        frameTimer_.stop();
}

void VXProgressIndicator::showEvent(QShowEvent* event)
{
    updateTimer();
    QWidget::showEvent(event);
}

void VXProgressIndicator::hideEvent(QHideEvent* event)
{
    updateTimer();
    QWidget::hideEvent(event);
}

void VXProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    painter.fillPath(trackPath, QColor(255, 255, 255, 36));
    // When stopped, only the empty track is drawn, and the phase stays where it was.
    if (!animating_)
        return;
    // A highlight a third of the track wide, entering on the left and leaving on the right.
    const double width = track.width() / 3;
    // For a track 300 wide starting at 0, the highlight is 100 wide and x goes from -100 at phase
    // 0 to about 291 at phase 44 (-100 + 400 * 44 / 45).
    const double x = track.left() - width + (track.width() + width) * phase_ / kFramesPerSweep;
    QLinearGradient glow(x, 0, x + width, 0);
    glow.setColorAt(0, QColor(0x4f, 0xb3, 0xff, 0));
    glow.setColorAt(0.5, QColor(0x4f, 0xb3, 0xff, 230));
    glow.setColorAt(1, QColor(0x4f, 0xb3, 0xff, 0));
    // Clipping to the track keeps the highlight's ends inside the rounded corners.
    painter.setClipPath(trackPath);
    painter.fillRect(QRectF(x, track.top(), width, track.height()), glow);
}
