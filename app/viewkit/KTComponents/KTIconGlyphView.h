#pragma once
// The glyph of an icon button, stroked (never filled) in the button's accent, else in primary text
// while hovered and secondary text at rest. It takes no mouse input: every event reaches the button.

#include "KTIconButton.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class KTIconGlyphView : public QWidget {
    Q_OBJECT

public:
    explicit KTIconGlyphView(QWidget* parent = nullptr);

    KTIconButton* owner() const { return owner_; }
    void setOwner(KTIconButton* owner);

    // The glyph drawn in a 16 by 16 box centred in rect, from points given on the box's top left.
    static QPainterPath glyphPath(KTIconButton::Glyph glyph, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<KTIconButton> owner_;
};
