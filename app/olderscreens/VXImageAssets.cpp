/*
 * Draws the app's skin images in code and caches them by name. drawers() maps each known name to a
 * function that paints one image: a button bezel, a panel background, or a connection lamp in one
 * of three colours and glyphs, off, on or transmitting. imageNamed paints an image the first time
 * its name is asked for and returns the stored image after that; an unknown name gives a null
 * image and nothing is stored. Every image is painted at twice its size in points and marked with
 * that pixel ratio, so it stays sharp on high-density screens.
 */
#include "VXImageAssets.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>

namespace {

// Every canvas has this many device pixels per point.
constexpr double kPixelRatio = 2.0;

enum class Glyph { none, bluetooth, usb, midi };

QImage canvas(QSizeF size)
{
    // A 24×24 point bezel becomes a 48×48 pixel image. Setting the device pixel ratio lets
    // painting still use point coordinates. The fill is needed because a new QImage's pixels are
    // not initialized.
    QImage image((size * kPixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kPixelRatio);
    image.fill(Qt::transparent);
    return image;
}

QImage buttonBezel()
{
    QImage image = canvas({24, 24});
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a point, so the 1-point outline spans 0 to 24 and stays inside the canvas
    // instead of being clipped.
    const QRectF outer(0.5, 0.5, 23, 23);
    QPainterPath shape;
    shape.addRoundedRect(outer, 4, 4);
    QLinearGradient fill(0, 0, 0, 24);
    fill.setColorAt(0, QColor(0x4a, 0x51, 0x5c));
    fill.setColorAt(0.5, QColor(0x33, 0x39, 0x42));
    fill.setColorAt(1, QColor(0x24, 0x28, 0x2f));
    painter.fillPath(shape, fill);
    painter.setPen(QPen(QColor(0x12, 0x14, 0x18), 1));
    painter.drawPath(shape);
    // A light line under the top edge: the bezel reads as raised.
    painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
    // Starts and ends 3 points in, which keeps the highlight clear of the 4-point rounded corners.
    painter.drawLine(QPointF(3, 1.5), QPointF(21, 1.5));
    return image;
}

QImage panelBackground()
{
    QImage image = canvas({16, 16});
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QLinearGradient fill(0, 0, 0, 16);
    fill.setColorAt(0, QColor(0x22, 0x26, 0x2d));
    fill.setColorAt(1, QColor(0x17, 0x1a, 0x1f));
    painter.fillPath(shape, fill);
    painter.setPen(QPen(QColor(0x3a, 0x41, 0x4b), 1));
    painter.drawPath(shape);
    return image;
}

void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& color)
{
    painter.save();
    // The stroke width scales with the box; a 44-point lamp has a glyph box about 17.46 wide, so
    // the pen is about 1.57.
    QPen pen(color, box.width() * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Outlines are stroked without a fill; the usb and midi cases switch to a fill for their solid
    // dots.
    painter.setBrush(Qt::NoBrush);
    const double x = box.left();
    const double y = box.top();
    const double w = box.width();
    const double h = box.height();
    // All coordinates are fractions of the box, so the same glyph fits any lamp size.
    switch (glyph) {
    case Glyph::none:
        break;
    case Glyph::bluetooth: {
        QPainterPath rune;
        // One stroke: from upper left down to lower right, up to the lower tip, up the spine to
        // the top tip, down to upper right and across to lower left.
        rune.moveTo(x + w * 0.28, y + h * 0.30);
        rune.lineTo(x + w * 0.72, y + h * 0.70);
        rune.lineTo(x + w * 0.50, y + h * 0.90);
        rune.lineTo(x + w * 0.50, y + h * 0.10);
        rune.lineTo(x + w * 0.72, y + h * 0.30);
        rune.lineTo(x + w * 0.28, y + h * 0.70);
        painter.drawPath(rune);
        break;
    }
    case Glyph::usb: {
        const QPointF base(x + w * 0.5, y + h * 0.88);
        painter.drawLine(base, QPointF(x + w * 0.5, y + h * 0.18));
        QPainterPath arrow;
        arrow.moveTo(x + w * 0.40, y + h * 0.26);
        arrow.lineTo(x + w * 0.50, y + h * 0.10);
        arrow.lineTo(x + w * 0.60, y + h * 0.26);
        painter.drawPath(arrow);
        QPainterPath left;
        left.moveTo(x + w * 0.5, y + h * 0.70);
        left.lineTo(x + w * 0.26, y + h * 0.52);
        left.lineTo(x + w * 0.26, y + h * 0.40);
        painter.drawPath(left);
        QPainterPath right;
        right.moveTo(x + w * 0.5, y + h * 0.62);
        right.lineTo(x + w * 0.74, y + h * 0.46);
        right.lineTo(x + w * 0.74, y + h * 0.36);
        painter.drawPath(right);
        // The filled shapes come after the strokes: a round base, a round left tip and a square
        // right tip.
        painter.setBrush(color);
        painter.drawEllipse(base, w * 0.07, w * 0.07);
        painter.drawEllipse(QPointF(x + w * 0.26, y + h * 0.36), w * 0.05, w * 0.05);
        painter.drawRect(QRectF(x + w * 0.70, y + h * 0.28, w * 0.08, w * 0.08));
        break;
    }
    case Glyph::midi: {
        painter.drawEllipse(box.adjusted(w * 0.08, h * 0.08, -w * 0.08, -h * 0.08));
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        const QPointF centre = box.center();
        const double radius = w * 0.26;
        for (int pin = 0; pin < 5; ++pin) {
            // Five pins at 180°, 225°, 270°, 315° and 360°. With y pointing down these are left,
            // upper left, top, upper right and right, an arc over the upper half.
            const double angle = (180.0 + 45.0 * pin) * M_PI / 180.0;
            painter.drawEllipse(QPointF(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle)),
                                w * 0.06, w * 0.06);
        }
        // A small bar below the pins, 72% of the way down the box.
        painter.drawRect(QRectF(centre.x() - w * 0.06, box.top() + h * 0.72, w * 0.12, h * 0.08));
        break;
    }
    }
    painter.restore();
}

// A round lamp in a dark bezel: dull grey glass when off; lit glass of the colour, with its glyph,
// when on; a brighter glass with a halo while transmitting.
QImage lamp(double size, const QColor& glass, Glyph glyph, bool lit, bool transmitting)
{
    QImage image = canvas({size, size});
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, size, size);
    const QPointF centre = bounds.center();
    // For a 44-point lamp the bezel radius is 17.6 and the lens radius 14.08; the halo uses the
    // full half-size of 22.
    const double bezel = size * 0.40;
    const double lens = size * 0.32;

    if (transmitting) {
        // The halo is solid lighter glass out to 55% of its radius (12.1 of 22 points), which the
        // bezel then covers, and fades to transparent in the same colour at the edge.
        QRadialGradient halo(centre, size / 2);
        halo.setColorAt(0.55, glass.lighter(140));
        halo.setColorAt(1, QColor(glass.red(), glass.green(), glass.blue(), 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(bounds);
    }
    QLinearGradient ring(0, centre.y() - bezel, 0, centre.y() + bezel);
    ring.setColorAt(0, QColor(0x5b, 0x62, 0x6d));
    ring.setColorAt(1, QColor(0x14, 0x16, 0x1a));
    painter.setPen(QPen(QColor(0x0b, 0x0c, 0x0e), size * 0.02));
    painter.setBrush(ring);
    painter.drawEllipse(centre, bezel, bezel);

    // The gradient centre is shifted up and to the left, so the glass looks lit from there.
    QRadialGradient light(centre - QPointF(lens * 0.3, lens * 0.35), lens * 1.3);
    if (lit) {
        // The core is brighter while transmitting (lighter by 170 rather than 125), which is what
        // sets the two on states apart besides the halo.
        const QColor core = transmitting ? glass.lighter(170) : glass.lighter(125);
        light.setColorAt(0, core);
        light.setColorAt(0.6, transmitting ? glass.lighter(120) : glass);
        light.setColorAt(1, glass.darker(170));
    } else {
        light.setColorAt(0, QColor(0x4a, 0x4f, 0x57));
        light.setColorAt(1, QColor(0x1f, 0x22, 0x27));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    painter.drawEllipse(centre, lens, lens);

    const QRectF glyphBox(centre.x() - lens * 0.62, centre.y() - lens * 0.62, lens * 1.24, lens * 1.24);
    // An off lamp draws its glyph faintly; Glyph::none draws nothing in either case.
    drawGlyph(painter, glyph, glyphBox, lit ? QColor(255, 255, 255, 235) : QColor(255, 255, 255, 40));

    // The glass's reflection.
    QRadialGradient shine(centre - QPointF(0, lens * 0.55), lens * 0.7);
    // Painted last, so the reflection lies over the glyph as well as the lens.
    shine.setColorAt(0, QColor(255, 255, 255, lit ? 110 : 45));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(shine);
    painter.drawEllipse(centre, lens, lens);
    return image;
}

const QColor kBluetoothGlass(0x2f, 0x86, 0xff);
const QColor kUsbGlass(0x2f, 0xc0, 0x6a);
const QColor kMidiGlass(0xff, 0x9f, 0x1c);
constexpr double kLightSize = 44;
constexpr double kSmallLightSize = 26;

const QHash<QString, std::function<QImage()>>& drawers()
{
    // Built once, on first use; initialization of a function-local static happens only once, even
    // when threads call it at the same moment.
    static const QHash<QString, std::function<QImage()>> table{
        {QStringLiteral("CentralUnpressedButton"), buttonBezel},
        {QStringLiteral("topPanelStyleEmpty_newSofterCentral"), panelBackground},
        {QStringLiteral("Conncetion Off"), [] { return lamp(kLightSize, QColor(), Glyph::none, false, false); }},
        {QStringLiteral("CentralMidiLightOn"), [] { return lamp(kLightSize, kMidiGlass, Glyph::midi, true, false); }},
        {QStringLiteral("CentralMidiLightTransmitting"), [] { return lamp(kLightSize, kMidiGlass, Glyph::midi, true, true); }},
        {QStringLiteral("Connection On BT"), [] { return lamp(kLightSize, kBluetoothGlass, Glyph::bluetooth, true, false); }},
        {QStringLiteral("Connection On BT Transmit"),
         [] { return lamp(kLightSize, kBluetoothGlass, Glyph::bluetooth, true, true); }},
        {QStringLiteral("Connection on USB"), [] { return lamp(kLightSize, kUsbGlass, Glyph::usb, true, false); }},
        {QStringLiteral("Connection on USB Transmit"), [] { return lamp(kLightSize, kUsbGlass, Glyph::usb, true, true); }},
        {QStringLiteral("Connection on USB small"), [] { return lamp(kSmallLightSize, kUsbGlass, Glyph::usb, true, false); }},
        {QStringLiteral("Connection on USB Transmit small"),
         [] { return lamp(kSmallLightSize, kUsbGlass, Glyph::usb, true, true); }},
    };
    return table;
}

}  // namespace

QImage VXImageAssets::imageNamed(const QString& name)
{
    // Filled lazily and kept for the life of the program: one painted image per name.
    static QHash<QString, QImage> made;
    const auto found = made.constFind(name);
    if (found != made.constEnd())
        return *found;
    const auto drawer = drawers().constFind(name);
    // Unknown names return a null QImage and are not cached, so every later lookup searches the
    // table again.
    if (drawer == drawers().constEnd())
        return {};
    // insert returns an iterator to the stored image, which is handed back; a QImage returned by
    // value shares its pixel data with the cached copy.
    return *made.insert(name, (*drawer)());
}

QStringList VXImageAssets::imageNames()
{
    // The names of all drawers, painted yet or not; QHash keys come in no set order, so they are
    // sorted.
    QStringList names = drawers().keys();
    names.sort();
    return names;
}
