#pragma once
// The rounded card behind buttons, pills, rows, the scan call-to-action and both panels: a fill, a
// border drawn inside the bounds, an optional one-pixel highlight under the top border and an
// optional glow around the outline. A widget cannot draw outside itself, so the glow is drawn by an
// underlay behind the card's anchor (the card, or the view the card fills, such as a panel) in the
// anchor's parent; it follows the anchor's geometry, visibility, stacking and alpha.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class KTCardView : public QWidget {
    Q_OBJECT

public:
    explicit KTCardView(QWidget* parent = nullptr);
    ~KTCardView() override;

    QColor fillColor() const { return fillColor_; }
    void setFillColor(const QColor& color);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    std::optional<QColor> glowColor() const { return glowColor_; }
    void setGlowColor(const std::optional<QColor>& color);
    double glowRadius() const { return glowRadius_; }
    void setGlowRadius(double radius);
    bool showsTopHighlight() const { return showsTopHighlight_; }
    void setShowsTopHighlight(bool shows);

    // Where the highlight line lies in the card, whether shown or not: half the corner radius in
    // from the left, one pixel below the inner edge of the top border, as wide as the card less the
    // corner radius (never negative), one pixel high.
    QRectF highlightRect() const;
    // The widget whose outline the glow surrounds; the card itself unless set.
    void setGlowAnchor(QWidget* anchor);
    QWidget* glowAnchor() const;
    // The widget that draws the glow, while there is one (for tests and pictures).
    QWidget* glowUnderlay() const;

    // Draws again with the current properties; every setter calls it.
    void updateAppearance();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class KTCardGlowUnderlay;

    QColor fillColor_;
    QColor borderColor_;
    double borderWidth_ = 1;
    double cornerRadius_ = 16;
    std::optional<QColor> glowColor_;
    double glowRadius_ = 22;
    bool showsTopHighlight_ = false;
    QPointer<QWidget> glowAnchor_;
    QPointer<QWidget> glowUnderlay_;
};
