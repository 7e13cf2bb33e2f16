#pragma once
// The square button of the window's chrome bar: a stroked glyph on a small card, filled in its
// accent when one is set. It sends clicked() when the mouse goes up inside it; it has no pressed
// look of its own.

#include "KTHoverView.h"

#include <QColor>

#include <optional>

class KTCardView;
class KTIconGlyphView;

class KTIconButton : public KTHoverView {
    Q_OBJECT

public:
    enum class Glyph { log, info, send };

    explicit KTIconButton(Glyph glyph, QWidget* parent = nullptr);

    std::optional<QColor> accent() const { return accent_; }
    void setAccent(const std::optional<QColor>& accent);
    Glyph glyph() const { return glyph_; }
    KTCardView* background() const { return background_; }
    KTIconGlyphView* glyphView() const { return glyphView_; }

    // Fill by accent and hover: the accent at alpha 0.34 hovered and 0.22 at rest; without an
    // accent the control fills. The glyph is drawn again.
    void updateAppearance() override;

    QSize sizeHint() const override { return minimumSize(); }

Q_SIGNALS:
    void clicked();

protected:
    void clickedInside() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<QColor> accent_;
    Glyph glyph_;
    KTCardView* background_;
    KTIconGlyphView* glyphView_;
};
