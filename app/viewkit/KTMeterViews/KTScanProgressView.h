#pragma once
// An indeterminate progress bar, 3 px high: a faint track with a fill 30 % of its width that slides
// from just left of the track until its left edge is at 96 % of the width, every 1.6 s, clipped to
// the track. The slide runs from the owner's start until the view goes; it pauses while hidden.

#include <QColor>
#include <QWidget>

class QVariantAnimation;

class KTScanProgressView : public QWidget {
    Q_OBJECT

public:
    static constexpr int slideDurationMs = 1600;

    explicit KTScanProgressView(QWidget* parent = nullptr);

    bool wantsAnimation() const { return wantsAnimation_; }
    void setWantsAnimation(bool wants) { wantsAnimation_ = wants; }
    QColor accentColor() const { return accentColor_; }

    // (Re)starts the slide when wanted and the view has a width; otherwise nothing.
    void startAnimation();
    bool isAnimating() const { return slide_ != nullptr; }
    // The slide while there is one: tests and pictures step it with setCurrentTime.
    QVariantAnimation* slideAnimation() const { return slide_; }
    // Where the fill is drawn now, before clipping to the track.
    QRectF fillRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool wantsAnimation_ = false;
    QColor accentColor_;
    QVariantAnimation* slide_ = nullptr;
    double offset_ = 0;
    int slideWidth_ = -1;
};
