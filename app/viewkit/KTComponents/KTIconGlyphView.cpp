/*
 * Draws an icon button's glyph from fixed coordinates in a 16 px box: glyphPath turns the glyph
 * into a path, and paintEvent strokes it, reading accent, hover and glyph from the owner on every
 * paint. The owner is held weakly, so the view paints nothing before setOwner or after the button
 * is gone.
 */
#include "KTIconGlyphView.h"

#include "KTPalette.h"

#include <QPainter>

#include <initializer_list>

namespace {

constexpr double kBox = 16;

// The first point starts a new subpath and each later one draws a line to it; closed joins the
// last point back to the first.
void addPolyline(QPainterPath& path, QPointF origin, std::initializer_list<QPointF> points, bool closed = false)
{
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(origin + point);
        else
            path.lineTo(origin + point);
        first = false;
    }
    if (closed)
        path.closeSubpath();
}

}  // namespace

KTIconGlyphView::KTIconGlyphView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void KTIconGlyphView::setOwner(KTIconButton* owner)
{
    owner_ = owner;
    update();
}

QPainterPath KTIconGlyphView::glyphPath(KTIconButton::Glyph glyph, const QRectF& rect)
{
    // Centres the box: in a 28 by 28 rect the origin is (6, 6).
    const QPointF o(rect.x() + (rect.width() - kBox) / 2, rect.y() + (rect.height() - kBox) / 2);
    QPainterPath path;
    switch (glyph) {
    case KTIconButton::Glyph::log:
        // A closed outline whose top right corner is cut from (9.5, 1.5) to (12.5, 4.5); the next
        // stroke draws the fold, and the last two are short lines across the outline.
        addPolyline(path, o, {{3.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {3.5, 14.5}}, true);
        addPolyline(path, o, {{9.5, 1.5}, {9.5, 4.5}, {12.5, 4.5}});
        addPolyline(path, o, {{6, 8.5}, {10, 8.5}});
        addPolyline(path, o, {{6, 11}, {10, 11}});
        break;
    case KTIconButton::Glyph::info:
        path.addEllipse(QRectF(o + QPointF(1.5, 1.5), QSizeF(13, 13)));
        addPolyline(path, o, {{8, 7}, {8, 11.5}});
        // A short stroke that the round caps make into a dot.
        addPolyline(path, o, {{8, 4.6}, {8, 4.9}});
        break;
    case KTIconButton::Glyph::send:
        addPolyline(path, o, {{14, 2}, {2, 7.2}, {7, 9}, {14, 2}});
        addPolyline(path, o, {{14, 2}, {8.6, 14}, {7, 9}});
        break;
    }
    return path;
}

void KTIconGlyphView::paintEvent(QPaintEvent*)
{
    if (!owner_)
        return;
    QColor stroke;
    if (owner_->accent())
        stroke = *owner_->accent();
    else
        stroke = owner_->isHovered() ? KTPalette::textPrimary() : KTPalette::textSecondary();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(stroke, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyphPath(owner_->glyph(), QRectF(rect())));
}
