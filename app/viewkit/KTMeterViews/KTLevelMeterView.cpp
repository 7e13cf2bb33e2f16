/*
 * Animates a row of bars from one level. start() runs a 33 ms timer whose tick() eases every bar
 * towards a shaped, random target. layoutBars() turns the bar levels into rectangles and colours,
 * cached for paintEvent, and repaints only when they changed. stop() zeroes the levels and lays
 * out again, so the bars shrink to stubs. Show and hide events start and stop the timer, while
 * running_ remembers whether it should run. The random factor comes from a replaceable source.
 */
#include "KTLevelMeterView.h"

#include "KTPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <random>

namespace {

const QColor& unlitColor()
{
    static const QColor color = QColor::fromRgbF(1, 1, 1, 0.16f);
    return color;
}

// The accent's alpha per bar: full for the first eight, fading over the last three.
double litAlpha(int index)
{
    switch (index) {
    case 8:
        return 0.5;
    case 9:
        return 0.35;
    case 10:
        return 0.22;
    default:
        return 1.0;
    }
}

}  // namespace

KTLevelMeterView::KTLevelMeterView(QWidget* parent) : QWidget(parent), accentColor_(KTPalette::live())
{
    // 11 bars of 3 px with 10 gaps of 2 px: 33 + 20 = 53 px wide.
    setFixedSize(int(barCount * barWidth + (barCount - 1) * barGap), int(maxHeight));
    setAttribute(Qt::WA_NoSystemBackground);
    // An empty source installs the default generator, so random_ is never empty when tick() calls
    // it.
    setRandomSource({});
    barColors_.fill(unlitColor());
    layoutBars();
}

void KTLevelMeterView::setRandomSource(RandomSource source)
{
    if (source) {
        random_ = std::move(source);
        return;
    }
    // Seeded per view from random_device, so meters differ from one another and from one run to
    // the next.
    random_ = [generator = std::mt19937(std::random_device{}()), distribution = std::uniform_real_distribution<double>(0.25, 1.0)]() mutable {
        return distribution(generator);
    };
}

void KTLevelMeterView::start()
{
    if (running_)
        return;
    running_ = true;
    if (!displayTimer_) {
        displayTimer_ = new QTimer(this);
        displayTimer_->setTimerType(Qt::PreciseTimer);
        displayTimer_->setInterval(frameIntervalMs);
        connect(displayTimer_, &QTimer::timeout, this, &KTLevelMeterView::tick);
    }
    // A hidden meter stays started without a running timer; showEvent starts the timer once it is
    // shown.
    if (isVisible())
        displayTimer_->start();
}

void KTLevelMeterView::stop()
{
    running_ = false;
    if (displayTimer_)
        displayTimer_->stop();
    barLevels_.fill(0);
    layoutBars();
}

bool KTLevelMeterView::isTimerActive() const
{
    return displayTimer_ && displayTimer_->isActive();
}

void KTLevelMeterView::tick()
{
    for (int i = 0; i < barCount; ++i) {
        // Example: bar 0 has shape 1.0, bar 5 has 0.725 and bar 10 has 1 - 0.55 = 0.45.
        const double shape = 1.0 - 0.55 * i / 10.0;
        const double target = shape * random_() * level_;
        double& bar = barLevels_[std::size_t(i)];
        // Example: a bar at 0 with a target of 0.6 reaches 0.27 after one tick and about 0.42
        // after two.
        bar += (target - bar) * 0.45;
    }
    layoutBars();
}

void KTLevelMeterView::layoutBars()
{
    if (height() <= 0)
        return;
    bool changed = false;
    for (int i = 0; i < barCount; ++i) {
        const double barLevel = barLevels_[std::size_t(i)];
        // Levels at or below 0.001 count as rest, and a lit bar is never shorter than the stub.
        // Example: level 0.5 gives 11 px.
        const double barHeight = barLevel <= 0.001 ? inactiveHeight : std::max(maxHeight * barLevel, inactiveHeight);
        const QRectF rect((barWidth + barGap) * i, height() - barHeight, barWidth, barHeight);
        // The colour follows level_, not the bar's own level, so every bar turns unlit at once
        // when the level is zero, even while its height is still easing.
        const QColor color = level_ <= 0 ? unlitColor() : KTPalette::withAlphaComponent(accentColor_, litAlpha(i));
        changed = changed || rect != barRects_[std::size_t(i)] || color != barColors_[std::size_t(i)];
        barRects_[std::size_t(i)] = rect;
        barColors_[std::size_t(i)] = color;
    }
    // The window lays the bars out on every refresh; bars at rest draw nothing again.
    if (changed)
        update();
}

void KTLevelMeterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < barCount; ++i) {
        QPainterPath bar;
        const QRectF rect = barRects_[std::size_t(i)];
        // The corner radius never exceeds half the shorter side, so a 3 px wide bar gets 1.5
        // rather than 2.
        const double radius = std::min(2.0, std::min(rect.width(), rect.height()) / 2);
        bar.addRoundedRect(rect, radius, radius);
        painter.fillPath(bar, barColors_[std::size_t(i)]);
    }
}

void KTLevelMeterView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBars();
}

void KTLevelMeterView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (running_ && displayTimer_)
        displayTimer_->start();
}

void KTLevelMeterView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (displayTimer_)
        displayTimer_->stop();
}
