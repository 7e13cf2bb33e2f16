#pragma once
// A round status dot of a fixed diameter that can pulse: its opacity eases from 1 to 0.35 and back
// once per period. The pulse runs only while the dot is visible; hidden, it pauses where it was.
// A pulse of a second or so looks smooth at 25 frames a second, so it draws no more often: a
// machine that shows a pulsing state all day wakes for it 25 times a second, not 60.

#include <QColor>
#include <QWidget>

class QTimeLine;

class KTStatusDot : public QWidget {
    Q_OBJECT

public:
    explicit KTStatusDot(double diameter, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double diameter() const { return diameter_; }

    // On: starts the pulse with this period in seconds, unless one runs already (it keeps its own
    // period). Off: removes the pulse and leaves the dot fully opaque.
    void setPulsing(bool pulsing, double period);
    bool isPulsing() const { return pulse_ != nullptr; }
    // The running pulse's period in seconds; 0 without a pulse.
    double pulsePeriod() const;
    // The opacity the dot is drawn at now.
    double opacity() const { return opacity_; }
    // The pulse's time line while there is one: tests and pictures step it with setCurrentTime.
    QTimeLine* pulseTimeLine() const { return pulse_; }
    // Milliseconds between two frames of a pulse.
    static constexpr int pulseFrameInterval = 40;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setOpacity(double opacity);

    QColor color_;
    double diameter_;
    double opacity_ = 1.0;
    QTimeLine* pulse_ = nullptr;
};
