#pragma once
// A widget with a backing layer: corner radius, masking to its bounds and a border, drawn in its
// own paint. Widgets that want these layer properties derive from it; a plain QWidget has no layer.
//
// The border is drawn inside the bounds over what a subclass painted before calling
// NSViewWithLayer::paintEvent. Limitation: child widgets paint after their parent, so the border
// lies under them, and children never draw outside the widget even without masking.

#include <QColor>
#include <QWidget>

#include <optional>

class NSViewWithLayer : public QWidget {
    Q_OBJECT

public:
    explicit NSViewWithLayer(QWidget* parent = nullptr);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    // Opaque black until set; nothing after an invalid colour was set.
    std::optional<QColor> borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();

    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    std::optional<QColor> borderColor_ = QColor(Qt::black);
    double borderWidth_ = 0;
};
