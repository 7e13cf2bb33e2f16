#pragma once
// An activity meter of 11 bars, 53 by 22 px, standing on the bottom edge. While started, 30 times a
// second each bar moves 45 % of the way towards level × its shape (1.0 for the first bar down to
// 0.45 for the last) × a random factor in 0.25..1. Lit bars are in the accent, the last three
// fading; at level 0 every bar is a faint 3 px stub. The timer runs only while started and visible.

#include <QColor>
#include <QWidget>

#include <array>
#include <functional>

class QTimer;

class KTLevelMeterView : public QWidget {
    Q_OBJECT

public:
    // A factor drawn afresh for every bar on every tick, uniform over 0.25..1.
    using RandomSource = std::function<double()>;

    static constexpr int barCount = 11;
    static constexpr double barWidth = 3;
    static constexpr double barGap = 2;
    static constexpr double maxHeight = 22;
    static constexpr double inactiveHeight = 3;
    static constexpr int frameIntervalMs = 33;

    explicit KTLevelMeterView(QWidget* parent = nullptr);

    // Neither setter draws by itself: the next tick or layoutBars() does.
    double level() const { return level_; }
    void setLevel(double level) { level_ = level; }
    QColor accentColor() const { return accentColor_; }
    void setAccentColor(const QColor& color) { accentColor_ = color; }
    void setRandomSource(RandomSource source);

    // Starts the 1/30 s animation unless it runs already.
    void start();
    // Stops it and collapses the bars.
    void stop();
    bool isRunning() const { return running_; }
    // One animation frame: the bars move towards their targets, then are laid out.
    void tick();
    // Places and colours the bars from their levels, and draws them again when that changed them;
    // nothing while the view has no height.
    void layoutBars();

    const std::array<double, barCount>& barLevels() const { return barLevels_; }
    QRectF barRect(int index) const { return barRects_[std::size_t(index)]; }
    QColor barColor(int index) const { return barColors_[std::size_t(index)]; }
    // Whether the frame timer is counting now (started and visible).
    bool isTimerActive() const;

    QSize sizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::array<double, barCount> barLevels_{};
    std::array<QRectF, barCount> barRects_{};
    std::array<QColor, barCount> barColors_{};
    double level_ = 0;
    QColor accentColor_;
    RandomSource random_;
    QTimer* displayTimer_ = nullptr;
    bool running_ = false;
};
