#pragma once
// The indeterminate progress bar of the older screens: a track with a highlight that sweeps across
// it while animating. Its timer runs only while it animates and is visible.

#include <QTimer>
#include <QWidget>

class VXProgressIndicator : public QWidget {
    Q_OBJECT

public:
    explicit VXProgressIndicator(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }

    QSize sizeHint() const override { return {160, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    QTimer frameTimer_;
    bool animating_ = false;
    int phase_ = 0;
};
