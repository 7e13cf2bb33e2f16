/*
 * Implements the widget helpers on Qt geometry and dynamic properties. Each frame getter turns the
 * widget's integer geometry into a VXRect and reads it through the VXGeometry functions; each
 * frame setter changes one part of that rect and writes it back rounded. The layer helpers cast to
 * NSViewWithLayer and, for any other widget, do nothing or return a default. Tag, animation order
 * and more-information text are stored as named dynamic properties, so any widget can carry them.
 */
#include "VXConvenience.h"

#include "NSViewWithLayer.h"

#include <QVariant>

namespace VXConvenience {

namespace {

const char* const kMoreInfoString = "vxMoreInfoString";
const char* const kAnimationOrder = "ktAnimationOrder";
const char* const kTag = "vxTag";

VXRect frame(const QWidget* view)
{
    const QRect geometry = view->geometry();
    // Integers convert to doubles exactly, so reads add no rounding; only writes round.
    return {{double(geometry.x()), double(geometry.y())}, {double(geometry.width()), double(geometry.height())}};
}

void setFrame(QWidget* view, VXRect rect)
{
    // qRound rounds each field on its own, e.g. x 10.5 becomes 11 and width 20.4 becomes 20.
    view->setGeometry(qRound(rect.origin.x), qRound(rect.origin.y), qRound(rect.size.width), qRound(rect.size.height));
}

NSViewWithLayer* layerView(QWidget* view)
{
    return qobject_cast<NSViewWithLayer*>(view);
}

const NSViewWithLayer* layerView(const QWidget* view)
{
    return qobject_cast<const NSViewWithLayer*>(view);
}

std::uint64_t unsignedProperty(const QWidget* view, const char* name)
{
    // An unset property is an invalid QVariant, which converts to 0.
    return view->property(name).toULongLong();
}

}  // namespace

double vxTop(const QWidget* view)
{
    return vxCGRectGetMinY(frame(view));
}

double vxLeft(const QWidget* view)
{
    return vxCGRectGetMinX(frame(view));
}

double vxBottom(const QWidget* view)
{
    return vxCGRectGetMaxY(frame(view));
}

double vxRight(const QWidget* view)
{
    return vxCGRectGetMaxX(frame(view));
}

double vxWidth(const QWidget* view)
{
    return vxCGRectGetWidth(frame(view));
}

double vxHeight(const QWidget* view)
{
    return vxCGRectGetHeight(frame(view));
}

VXPoint vxCenter(const QWidget* view)
{
    return vxMidpointFromCGRect(frame(view));
}

double vxCenterX(const QWidget* view)
{
    return vxCenter(view).x;
}

double vxCenterY(const QWidget* view)
{
    return vxCenter(view).y;
}

VXSize vxSize(const QWidget* view)
{
    return frame(view).size;
}

void setVxTop(QWidget* view, double top)
{
    setFrame(view, vxCGRectSetTop(top, frame(view)));
}

void setVxLeft(QWidget* view, double left)
{
    setFrame(view, vxCGRectSetLeft(left, frame(view)));
}

void setVxBottom(QWidget* view, double bottom)
{
    setFrame(view, vxCGRectSetBottom(bottom, frame(view)));
}

void setVxRight(QWidget* view, double right)
{
    setFrame(view, vxCGRectSetRight(right, frame(view)));
}

void setVxWidth(QWidget* view, double width)
{
    setFrame(view, vxCGRectSetWidth(width, frame(view)));
}

void setVxHeight(QWidget* view, double height)
{
    setFrame(view, vxCGRectSetHeight(height, frame(view)));
}

void setVxCenterX(QWidget* view, double centerX)
{
    // Centres by moving the left edge and keeps the width, e.g. width 30 and centre 100 give left
    // 85.
    setVxLeft(view, centerX - vxWidth(view) / 2);
}

void setVxCenterY(QWidget* view, double centerY)
{
    setVxTop(view, centerY - vxHeight(view) / 2);
}

void setVxCenter(QWidget* view, VXPoint center)
{
    // Moves along x first and then along y; each step keeps the size.
    setVxCenterX(view, center.x);
    setVxCenterY(view, center.y);
}

void setVxSize(QWidget* view, VXSize size)
{
    // Keeps the origin, so the top-left corner stays put while the size changes.
    setFrame(view, {frame(view).origin, size});
}

void setVxCornerRadius(QWidget* view, double radius)
{
    if (auto* layered = layerView(view))
        layered->setCornerRadius(radius);
}

double vxCornerRadius(const QWidget* view)
{
    const auto* layered = layerView(view);
    return layered ? layered->cornerRadius() : 0;
}

void setVxMasksToBounds(QWidget* view, bool masks)
{
    if (auto* layered = layerView(view))
        layered->setMasksToBounds(masks);
}

bool vxMasksToBounds(const QWidget* view)
{
    const auto* layered = layerView(view);
    return layered && layered->masksToBounds();
}

void setVxStrokeColor(QWidget* view, const QColor& color)
{
    if (auto* layered = layerView(view))
        layered->setBorderColor(color);
}

std::optional<QColor> vxStrokeColor(const QWidget* view)
{
    const auto* layered = layerView(view);
    return layered ? layered->borderColor() : std::nullopt;
}

void setVxStrokeWidth(QWidget* view, double width)
{
    if (auto* layered = layerView(view))
        layered->setBorderWidth(width);
}

double vxStrokeWidth(const QWidget* view)
{
    const auto* layered = layerView(view);
    return layered ? layered->borderWidth() : 0;
}

void setVxMoreInfoString(QWidget* view, const std::optional<QString>& text)
{
    // An empty optional stores an invalid QVariant, which removes the dynamic property; an empty
    // string is still stored as a value.
    view->setProperty(kMoreInfoString, text ? QVariant(*text) : QVariant());
}

std::optional<QString> vxMoreInfoString(const QWidget* view)
{
    const QVariant text = view->property(kMoreInfoString);
    // An unset property reads as nothing, which differs from a stored empty text.
    if (!text.isValid())
        return std::nullopt;
    return text.toString();
}

void setKtAnimationOrder(QWidget* view, std::uint64_t order)
{
    // Stored as qulonglong so the whole 64-bit range survives the round trip through QVariant.
    view->setProperty(kAnimationOrder, QVariant::fromValue<qulonglong>(order));
}

std::uint64_t ktAnimationOrder(const QWidget* view)
{
    return unsignedProperty(view, kAnimationOrder);
}

void setVxTag(QWidget* view, std::uint64_t tag)
{
    view->setProperty(kTag, QVariant::fromValue<qulonglong>(tag));
}

std::uint64_t vxTag(const QWidget* view)
{
    return unsignedProperty(view, kTag);
}

QWidget* viewWithVXTag(QWidget* view, std::uint64_t tag)
{
    // The view is checked before its children, so a tagged parent wins over a tagged child.
    // Untagged widgets read 0, so a search for 0 returns the view itself when it has no tag.
    if (vxTag(view) == tag)
        return view;
    for (QObject* child : view->children()) {
        auto* subview = qobject_cast<QWidget*>(child);
        // Children that are not widgets, and child widgets that are windows of their own, are
        // skipped together with their subtrees.
        if (!subview || subview->isWindow())
            continue;
        if (QWidget* found = viewWithVXTag(subview, tag))
            return found;
    }
    return nullptr;
}

}  // namespace VXConvenience
