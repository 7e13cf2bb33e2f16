/*
 * Paints a black body with a radial glow. Each paint floods the dirty area with black, then fills
 * a radial gradient centred on the top edge. The gradient is scaled vertically, so its circle
 * becomes an ellipse whose depth follows the view's height. setIsDanger only swaps the gradient's
 * inner colour and asks for a repaint when the value really changes.
 */
#include "KTVignetteView.h"

#include "KTPalette.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

KTVignetteView::KTVignetteView(QWidget* parent) : QWidget(parent)
{
    // Every paint fills its rect black before anything else, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KTVignetteView::setIsDanger(bool isDanger)
{
    if (isDanger_ == isDanger)
        return;
    isDanger_ = isDanger;
    update();
}

void KTVignetteView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), KTPalette::black());
    const double width = this->width();
    const double height = this->height();
    if (width <= 0 || height <= 0)
        return;
    const QPointF centre(width / 2, 0);
    const double radius = 0.75 * width;
    // Example: 800 wide and 300 high gives 300 / 400 = 0.75, so the 600-unit radius reaches 450 px
    // down. A 20 px high view would give 0.05, held at 0.2.
    const double verticalScale = std::max(height / (0.5 * width), 0.2);

    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, KTPalette::vignetteTint(isDanger_));
    gradient.setColorAt(0.55, KTPalette::vignetteCenter());
    gradient.setColorAt(1, KTPalette::black());
    gradient.setSpread(QGradient::PadSpread);

    // A circle about the top centre stretched into an ellipse by the vertical scale.
    painter.translate(centre);
    painter.scale(1, verticalScale);
    painter.translate(-centre);
    // The height is divided by the scale so that, once scaled, the filled rect covers exactly the
    // view's full height.
    painter.fillRect(QRectF(0, 0, width, height / verticalScale), gradient);
}
