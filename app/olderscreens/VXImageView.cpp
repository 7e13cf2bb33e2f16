/*
 * Paints one image scaled into the widget's rectangle, either fitted and centred or stretched on
 * each axis; each setter schedules a repaint, and mouse events pass through to the widgets
 * beneath.
 */
#include "VXImageView.h"

#include <QPainter>

VXImageView::VXImageView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VXImageView::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void VXImageView::setImageScaling(Scaling scaling)
{
    scaling_ = scaling;
    update();
}

void VXImageView::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF target = QRectF(rect());
    if (scaling_ == Scaling::proportionallyUpOrDown) {
        // Fits by the device-independent size: a 200x100 pixel image at ratio 2 counts as 100x50,
        // which in a 300x300 view scales to 300x150 and is centred at a top offset of 75.
        const QSizeF size = image_.deviceIndependentSize().scaled(target.size(), Qt::KeepAspectRatio);
        target = QRectF(target.center().x() - size.width() / 2, target.center().y() - size.height() / 2, size.width(),
                        size.height());
    }
    painter.drawImage(target, image_);
}
