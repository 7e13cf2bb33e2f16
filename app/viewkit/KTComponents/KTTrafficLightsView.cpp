/*
 * Builds a row of three fixed-size circle buttons. Each is wired through a member-function pointer
 * to an action that calls the matching stored callback when one is set.
 */
#include "KTTrafficLightsView.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// Three 12 px circles with two 8 px gaps make the view 3*12 + 2*8 = 52 by 12.
constexpr int kDiameter = 12;
constexpr int kGap = 8;

// A borderless button that is a filled circle of its colour.
class CircleButton : public QAbstractButton {
public:
    explicit CircleButton(const QColor& color) : color_(color)
    {
        setFixedSize(kDiameter, kDiameter);
        // With NoFocus, neither clicking nor tabbing gives these circles keyboard focus.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

void callIfSet(const std::function<void()>& callback)
{
    // Calls a copy, so a callback that replaces or clears its own slot while running does not
    // destroy the function being executed. An empty callback is skipped.
    if (const std::function<void()> copy = callback)
        copy();
}

}  // namespace

KTTrafficLightsView::KTTrafficLightsView(QWidget* parent) : QWidget(parent)
{
    const struct {
        QColor color;
        void (KTTrafficLightsView::*action)();
        const char* name;
    } lights[] = {
        {QColor(255, 95, 87), &KTTrafficLightsView::closeClicked, "Close"},
        {QColor(254, 188, 46), &KTTrafficLightsView::minimizeClicked, "Minimize"},
        {QColor(40, 200, 64), &KTTrafficLightsView::zoomClicked, "Zoom"},
    };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kGap);
    for (const auto& light : lights) {
        auto* button = new CircleButton(light.color);
        button->setAccessibleName(QString::fromLatin1(light.name));
        // light.action is a pointer to a member function, which connect invokes on this view.
        connect(button, &QAbstractButton::clicked, this, light.action);
        row->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.append(button);
    }
    setFixedSize(3 * kDiameter + 2 * kGap, kDiameter);
}

void KTTrafficLightsView::closeClicked()
{
    callIfSet(onClose_);
}

void KTTrafficLightsView::minimizeClicked()
{
    callIfSet(onMinimize_);
}

void KTTrafficLightsView::zoomClicked()
{
    callIfSet(onZoom_);
}
