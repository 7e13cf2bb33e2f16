/*
 * Draws a custom push button. It paints either the skin's image stretched over the full bounds
 * with white title text, or a light rounded bezel with dark text, then a dark overlay while
 * pressed and the title on top. Plain and attributed titles share text(): setting a plain title
 * drops the attributed one, and attributedTitle() builds one from the button's font when none is
 * set.
 */
#include "VXButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

VXButton::VXButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

VXButton::VXButton(const QString& title, QSize size, double pointSize, QWidget* parent) : VXButton(parent)
{
    QFont titleFont = font();
    // Uses the rounded value as a pixel size, at least 1: 12.6 gives 13 and 0.3 gives 1.
    titleFont.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize))));
    setFont(titleFont);
    setTitle(title);
    setFixedSize(size);
}

void VXButton::setTitle(const QString& title)
{
    attributedTitle_.reset();
    setText(title);
    updateGeometry();
    update();
}

VXAttributedString VXButton::attributedTitle() const
{
    if (attributedTitle_)
        return *attributedTitle_;
    return VXAttributedString{text(), font(), QColor(), Qt::AlignHCenter};
}

void VXButton::setAttributedTitle(const VXAttributedString& title)
{
    attributedTitle_ = title;
    setText(title.string);
    updateGeometry();
    update();
}

void VXButton::setImage(const QImage& image)
{
    image_ = image;
    update();
}

QSize VXButton::sizeHint() const
{
    const QFont titleFont = attributedTitle_ && attributedTitle_->font ? *attributedTitle_->font : font();
    const QFontMetricsF metrics(titleFont);
    // Adds 24 to the text width and 12 to the line height as padding, using the attributed font
    // when it has one. A title 40.2 px wide and 15.1 px high gives 65 by 28.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 24,
                 static_cast<int>(std::ceil(metrics.height())) + 12);
}

void VXButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A disabled button draws everything, image or bezel and title, at 45% opacity.
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF bounds = QRectF(rect());
    QColor titleColor(0x1c, 0x1c, 0x1c);
    if (!image_.isNull()) {
        painter.drawImage(bounds, image_);
        titleColor = Qt::white;
    } else {
        QPainterPath bezel;
        // The half-pixel inset puts the 1 px outline on pixel centres, so the edges of the stroke
        // are not clipped.
        bezel.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.fillPath(bezel, QColor(0xe8, 0xe8, 0xe8));
        painter.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1));
        painter.drawPath(bezel);
    }
    // Pressed: the whole button a little darker, as the bezel image has no pressed state of its own.
    if (isDown()) {
        QPainterPath shade;
        shade.addRoundedRect(bounds, 4, 4);
        painter.fillPath(shade, QColor(0, 0, 0, 70));
    }
    const VXAttributedString title = attributedTitle();
    painter.setFont(title.font ? *title.font : font());
    // An invalid attribute colour falls back to the colour chosen above: white over an image, dark
    // otherwise.
    painter.setPen(title.foregroundColor.isValid() ? title.foregroundColor : titleColor);
    // Only the horizontal bits of the alignment are kept, and none set means centred. The text is
    // always centred vertically, with a 4 px inset on each side.
    const int horizontal = static_cast<int>(title.alignment & Qt::AlignHorizontal_Mask);
    painter.drawText(bounds.adjusted(4, 0, -4, 0), (horizontal ? horizontal : Qt::AlignHCenter) | Qt::AlignVCenter,
                     title.string);
}
