/*
 * A QWidget that imitates a layer's rounded corners, clipping and border. The border is painted as
 * a rounded band over the widget's own painting, and clipping uses a widget mask that is rebuilt
 * when the radius, the clipping flag or the size changes. Each setter stores its value and
 * repaints, and an invalid colour removes the border.
 */
#include "NSViewWithLayer.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>

NSViewWithLayer::NSViewWithLayer(QWidget* parent) : QWidget(parent) {}

void NSViewWithLayer::setCornerRadius(double radius)
{
    cornerRadius_ = radius;
    updateMask();
    update();
}

void NSViewWithLayer::setMasksToBounds(bool masks)
{
    masksToBounds_ = masks;
    updateMask();
    update();
}

void NSViewWithLayer::setBorderColor(const QColor& color)
{
    borderColor_ = color.isValid() ? std::optional<QColor>(color) : std::nullopt;
    update();
}

void NSViewWithLayer::setBorderWidth(double width)
{
    borderWidth_ = width;
    update();
}

void NSViewWithLayer::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Nothing is drawn when the width is zero or negative or there is no colour.
    if (borderWidth_ <= 0 || !borderColor_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*borderColor_);
    // The band between the bounds and the bounds inset by the width, both rounded alike.
    const QRectF outer = QRectF(rect());
    // The inset is capped at half the width and half the height, so an oversized border fills the
    // widget rather than inverting the inner rectangle. For example, a 20 by 10 widget with width
    // 8 gets an inset of 5 and an inner rectangle 10 by 0.
    const double inset = std::min({borderWidth_, outer.width() / 2, outer.height() / 2});
    const QRectF inner = outer.adjusted(inset, inset, -inset, -inset);
    const double radius = std::max(0.0, cornerRadius_);
    QPainterPath band;
    band.addRoundedRect(outer, radius, radius);
    QPainterPath hole;
    // The inner radius shrinks by the inset so the band keeps an even thickness round the corners.
    // For example, radius 10 and width 3 give an inner radius of 7.
    hole.addRoundedRect(inner, std::max(0.0, radius - inset), std::max(0.0, radius - inset));
    painter.drawPath(band.subtracted(hole));
}

void NSViewWithLayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The mask is rebuilt to follow the new size.
    updateMask();
}

void NSViewWithLayer::updateMask()
{
    // Square bounds already clip children; only rounded corners need a mask.
    if (!masksToBounds_ || cornerRadius_ <= 0) {
        clearMask();
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    // The mask is a polygon made from the rounded path, so its edge has no antialiasing.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}
