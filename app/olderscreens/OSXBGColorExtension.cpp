/*
 * Keeps a widget's background colour as a dynamic property, so it reads back exactly as set, and
 * paints it through the palette's Window role.
 */
#include "OSXBGColorExtension.h"

#include <QPalette>
#include <QVariant>

namespace {

constexpr const char* kBackgroundColorProperty = "vxBackgroundColor";

}  // namespace

namespace OSXBGColorExtension {

std::optional<QColor> backgroundColor(const QWidget* view)
{
    const QVariant value = view ? view->property(kBackgroundColorProperty) : QVariant();
    // A null widget, or one whose colour was never set, yields an invalid variant and so nothing.
    if (!value.isValid())
        return std::nullopt;
    return value.value<QColor>();
}

void setBackgroundColor(QWidget* view, const QColor& color)
{
    if (!view)
        return;
    view->setProperty(kBackgroundColorProperty, QVariant::fromValue(color));
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
}

}  // namespace OSXBGColorExtension
