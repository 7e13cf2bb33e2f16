#include "KTTransportIconView.h"

#include "KTPalette.h"

#include <QPainter>
#include <QPainterPath>

KTTransportIconView::KTTransportIconView(Kind kind, QWidget* parent)
    : QWidget(parent), kind_(kind), tint_(KTPalette::textBody())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(side, side);
    setAttribute(Qt::WA_NoSystemBackground);
}

void KTTransportIconView::setKind(Kind kind)
{
    kind_ = kind;
    update();
}

void KTTransportIconView::setTint(const QColor& tint)
{
    tint_ = tint;
    update();
}

QSize KTTransportIconView::sizeHint() const
{
    return QSize(side, side);
}

void KTTransportIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = std::min(width(), height()) / 24.0;
    painter.scale(scale, scale);
    QPen pen(tint_, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);

    if (kind_ == Kind::bluetooth || kind_ == Kind::bluetoothOff) {
        painter.setPen(pen);
        painter.drawPolyline(QPolygonF({{7, 7}, {17, 17}, {12, 22}, {12, 2}, {17, 7}, {7, 17}}));
        if (kind_ == Kind::bluetoothOff)
            painter.drawLine(QPointF(2, 2), QPointF(22, 22));
        return;
    }

    pen.setWidthF(1.8);
    painter.setPen(pen);
    auto fill = [&](const QPainterPath& path) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint_);
        painter.drawPath(path);
        painter.restore();
    };
    auto closedPolygon = [](std::initializer_list<QPointF> points) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addPolygon(QPolygonF(points));
        path.closeSubpath();
        return path;
    };
    painter.drawLine(QPointF(12, 4.2), QPointF(12, 18.6));
    fill(closedPolygon({{9.6, 5.2}, {12, 1.8}, {14.4, 5.2}}));
    QPainterPath circle;
    circle.addEllipse(QRectF(9.9, 18.3, 4.2, 4.2));
    fill(circle);
    painter.drawPolyline(QPolygonF({{12, 14.4}, {7.1, 14.4}, {7.1, 10.9}}));
    QPainterPath square;
    square.addRect(QRectF(5.5, 7.4, 3.2, 3.2));
    fill(square);
    painter.drawPolyline(QPolygonF({{12, 11.2}, {16.9, 11.2}, {16.9, 13.4}}));
    fill(closedPolygon({{15.2, 13.4}, {18.6, 13.4}, {16.9, 16.6}}));
}
