/*
 * Draws the program's icon in code at ten fixed sizes and collects the pixmaps in one QIcon, so
 * the window system can take a size it needs rather than scale one image. For each size, drawIcon
 * paints a rounded card, a fading glow of the primary colour and a V-shaped stroke, each measure a
 * fraction of the side.
 */
#include "KTApplicationIcon.h"

#include "KTPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace {

// Everything scales with side. At 32 the corner radius is 7.04 and the pen is 3.52 wide, and the V
// runs from (8.96, 9.6) down to (16, 23.04) and back up to (23.04, 9.6).
QPixmap drawIcon(int side)
{
    QPixmap pixmap(side, side);
    // The transparent fill keeps the corners outside the rounded card clear.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;

    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
    painter.fillPath(card, KTPalette::cardFill());
    QRadialGradient glow(QPointF(s * 0.5, s * 0.15), s * 0.85);
    glow.setColorAt(0.0, KTPalette::withAlphaComponent(KTPalette::primary(), 0.85));
    glow.setColorAt(1.0, KTPalette::withAlphaComponent(KTPalette::primary(), 0.0));
    // The glow fills the same path as the card, so it stays inside the rounded corners. It is
    // centred near the top and fades to nothing at 0.85 of the side.
    painter.fillPath(card, glow);

    QPen pen(KTPalette::textPrimary(), s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath v;
    v.moveTo(s * 0.28, s * 0.30);
    v.lineTo(s * 0.50, s * 0.72);
    v.lineTo(s * 0.72, s * 0.30);
    painter.drawPath(v);
    return pixmap;
}

}  // namespace

QIcon KTApplicationIcon::make()
{
    QIcon icon;
    // Each listed side gives one pixmap, and QIcon picks the closest one when asked for another
    // size.
    for (int side : {16, 18, 32, 36, 48, 64, 84, 128, 168, 256})
        icon.addPixmap(drawIcon(side));
    return icon;
}
