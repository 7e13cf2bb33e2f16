#pragma once
// A round status dot of a fixed diameter that can pulse: its opacity eases from 1 to 0.35 and back
// once per period. The pulse runs only while the dot is visible; hidden, it pauses where it was.

#include <QColor>
#include <QWidget>

class QVariantAnimation;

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
    // The pulse's animation while there is one: tests and pictures step it with setCurrentTime.
    QVariantAnimation* pulseAnimation() const { return pulse_; }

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
    QVariantAnimation* pulse_ = nullptr;
};
