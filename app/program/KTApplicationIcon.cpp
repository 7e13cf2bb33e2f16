/*
 * Draws the program's icon with QPainter into a transparent, premultiplied square image, then
 * gathers a fixed list of sizes into one QIcon. Every coordinate, radius and pen width is a
 * fraction of the side, so each size is the same drawing scaled.
 */
#include "KTApplicationIcon.h"

#include "KTPalette.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

QImage KTApplicationIcon::image(int side)
{
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;

    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
    painter.fillPath(card, KTPalette::cardFill());
    QRadialGradient glow(QPointF(s * 0.5, s * 0.15), s * 0.85);
    glow.setColorAt(0.0, KTPalette::withAlphaComponent(KTPalette::primary(), 0.85));
    glow.setColorAt(1.0, KTPalette::withAlphaComponent(KTPalette::primary(), 0.0));
    painter.fillPath(card, glow);

    QPen pen(KTPalette::textPrimary(), s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath v;
    // The V's three points: at side 100 the stroke runs from (28, 30) down to (50, 72) and back up
    // to (72, 30), 11 pixels wide with round caps and joins.
    v.moveTo(s * 0.28, s * 0.30);
    v.lineTo(s * 0.50, s * 0.72);
    v.lineTo(s * 0.72, s * 0.30);
    painter.drawPath(v);
    painter.end();
    return picture;
}

QIcon KTApplicationIcon::make()
{
    QIcon icon;
    for (int side : {16, 18, 32, 36, 48, 64, 84, 128, 168, 256})
        icon.addPixmap(QPixmap::fromImage(image(side)));
    return icon;
}
