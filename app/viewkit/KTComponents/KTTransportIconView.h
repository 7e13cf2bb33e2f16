#pragma once
// The 16 by 16 icon of a transport panel's header: Bluetooth, Bluetooth off or USB, drawn in its tint
// on a 24-unit grid scaled by the smaller side and anchored at the top left. Where that side is under
// 24 device pixels (the header's icon at scale 1) a drawing made for 16 pixels keeps the strokes on
// whole pixels instead.

#include <QColor>
#include <QWidget>

class KTTransportIconView : public QWidget {
    Q_OBJECT

public:
    enum class Kind { bluetooth, bluetoothOff, usb };

    static constexpr int side = 16;

    explicit KTTransportIconView(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    QColor tint() const { return tint_; }
    void setTint(const QColor& tint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    QColor tint_;
};
