#include "KTTransportIconView.h"

#include "KTAccessibility.h"
#include "KTPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <array>

namespace {

using Kind = KTTransportIconView::Kind;

// Every drawing is one outline filled once: the tint has an alpha, and strokes laid over one another
// would come out lighter where they meet.
QPainterPath stroked(std::initializer_list<QPointF> points, double width)
{
    QPainterPath line;
    line.addPolygon(QPolygonF(points));
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

QPainterPath closedPolygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

QPainterPath rect(double left, double top, double right, double bottom)
{
    QPainterPath path;
    path.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
    return path;
}

QPainterPath circle(QPointF centre, double radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath unitedAll(std::initializer_list<QPainterPath> parts)
{
    QPainterPath all;
    all.setFillRule(Qt::WindingFill);
    for (const QPainterPath& part : parts)
        all = all.united(part);
    return all.simplified();
}

// The drawings never change: built once per kind, on the main thread like every view.
const QPainterPath& cached(std::array<QPainterPath, 3>& paths, Kind kind, QPainterPath (*build)(Kind))
{
    QPainterPath& path = paths[std::size_t(kind)];
    if (path.isEmpty())
        path = build(kind);
    return path;
}

// On a 24-unit grid: the rune in strokes of 2, the USB trident in strokes of 1.8 with filled ends.
QPainterPath buildGridDrawing(Kind kind)
{
    if (kind != Kind::usb) {
        QPainterPath rune = stroked({{7, 7}, {17, 17}, {12, 22}, {12, 2}, {17, 7}, {7, 17}}, 2);
        if (kind == Kind::bluetoothOff)
            rune = rune.united(stroked({{2, 2}, {22, 22}}, 2));
        return rune.simplified();
    }
    return unitedAll({stroked({{12, 4.2}, {12, 18.6}}, 1.8), closedPolygon({{9.6, 5.2}, {12, 1.8}, {14.4, 5.2}}),
                      circle({12, 20.4}, 2.1), stroked({{12, 14.4}, {7.1, 14.4}, {7.1, 10.9}}, 1.8),
                      rect(5.5, 7.4, 8.7, 10.6), stroked({{12, 11.2}, {16.9, 11.2}, {16.9, 13.4}}, 1.8),
                      closedPolygon({{15.2, 13.4}, {18.6, 13.4}, {16.9, 16.6}})});
}

// On a 16-pixel grid, for the 16 px icon at scale 1: the stems are two whole pixels wide (as heavy
// as the bold capitals beside them), the trident's branches one whole pixel, its ends solid.
QPainterPath buildPixelDrawing(Kind kind)
{
    if (kind != Kind::usb) {
        constexpr double top = 1.75, bottom = 14.25, reach = 3.25, x = 8, width = 1.5;
        QPainterPath rune = unitedAll({rect(7, 1, 9, 15),
                                       stroked({{x - reach, top + reach}, {x + reach, bottom - reach}, {x, bottom}}, width),
                                       stroked({{x, top}, {x + reach, top + reach}, {x - reach, bottom - reach}}, width)});
        if (kind == Kind::bluetoothOff)
            rune = rune.united(stroked({{1.5, 1.5}, {14.5, 14.5}}, width)).simplified();
        return rune;
    }
    return unitedAll({closedPolygon({{8, 0}, {11, 3.5}, {5, 3.5}}), rect(7, 3, 9, 12),
                      // left branch: out of the stem, up to the square
                      rect(4, 10, 8, 11), rect(4, 7, 5, 11), rect(2.5, 4, 5.5, 7),
                      // right branch: out of the stem, down to the arrow
                      rect(8, 7, 13, 8), rect(12, 7, 13, 9), closedPolygon({{10, 9}, {14, 9}, {12.5, 12}}),
                      circle({8, 13.5}, 2.5)});
}

const QPainterPath& gridDrawing(Kind kind)
{
    static std::array<QPainterPath, 3> paths;
    return cached(paths, kind, buildGridDrawing);
}

const QPainterPath& pixelDrawing(Kind kind)
{
    static std::array<QPainterPath, 3> paths;
    return cached(paths, kind, buildPixelDrawing);
}

}  // namespace

KTTransportIconView::KTTransportIconView(Kind kind, QWidget* parent)
    : QWidget(parent), kind_(kind), tint_(KTPalette::textBody())
{
    KTAccessibility::install();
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
    const double side = std::min(width(), height());
    // Below 24 device pixels the grid drawing's strokes fall between pixels and blur; the drawing
    // made for 16 pixels puts them on whole pixels.
    const bool small = side * painter.device()->devicePixelRatioF() < 24;
    const double scale = side / (small ? 16.0 : 24.0);
    painter.scale(scale, scale);
    painter.fillPath(small ? pixelDrawing(kind_) : gridDrawing(kind_), tint_);
}
