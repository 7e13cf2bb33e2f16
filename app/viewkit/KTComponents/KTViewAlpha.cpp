#include "KTViewAlpha.h"

#include <QGraphicsOpacityEffect>
#include <QVariant>

#include <algorithm>

namespace KTViewAlpha {

void setAlphaValue(QWidget* view, double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alphaValue(view) == alpha)
        return;
    // The effect draws the view into an offscreen image first; a fully opaque view goes without.
    if (alpha >= 1.0) {
        view->setGraphicsEffect(nullptr);
    } else {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(view);
            view->setGraphicsEffect(effect);
        }
        effect->setOpacity(alpha);
    }
    view->setProperty(propertyName, alpha);
}

double alphaValue(const QWidget* view)
{
    const QVariant value = view->property(propertyName);
    return value.isValid() ? value.toDouble() : 1.0;
}

}  // namespace KTViewAlpha
