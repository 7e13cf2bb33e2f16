#pragma once
// Frame, layer and tag helpers on any widget. The frame is the widget's geometry in its parent:
// top is its minimum y, bottom its maximum y (y + height), left its minimum x and right its
// maximum x. Each frame setter sets the whole geometry once. Limitation: widget geometry is in
// whole pixels, so values are rounded when set.
//
// The layer helpers act on an NSViewWithLayer; any other widget has no layer, ignores the setters
// and reads 0, false or nothing. The more-information text, animation order and tag are kept on
// the widget as dynamic properties.

#include "VelmoraCoreMac/VXGeometry.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace VXConvenience {

double vxTop(const QWidget* view);
double vxLeft(const QWidget* view);
double vxBottom(const QWidget* view);
double vxRight(const QWidget* view);
double vxWidth(const QWidget* view);
double vxHeight(const QWidget* view);
VXPoint vxCenter(const QWidget* view);
double vxCenterX(const QWidget* view);
double vxCenterY(const QWidget* view);
VXSize vxSize(const QWidget* view);

void setVxTop(QWidget* view, double top);
void setVxLeft(QWidget* view, double left);
void setVxBottom(QWidget* view, double bottom);
void setVxRight(QWidget* view, double right);
void setVxWidth(QWidget* view, double width);
void setVxHeight(QWidget* view, double height);
void setVxCenterX(QWidget* view, double centerX);
void setVxCenterY(QWidget* view, double centerY);
void setVxCenter(QWidget* view, VXPoint center);
void setVxSize(QWidget* view, VXSize size);

void setVxCornerRadius(QWidget* view, double radius);
double vxCornerRadius(const QWidget* view);
void setVxMasksToBounds(QWidget* view, bool masks);
bool vxMasksToBounds(const QWidget* view);
void setVxStrokeColor(QWidget* view, const QColor& color);
std::optional<QColor> vxStrokeColor(const QWidget* view);
void setVxStrokeWidth(QWidget* view, double width);
double vxStrokeWidth(const QWidget* view);

// Nothing until set; setting nothing removes it.
void setVxMoreInfoString(QWidget* view, const std::optional<QString>& text);
std::optional<QString> vxMoreInfoString(const QWidget* view);
// 0 until set.
void setKtAnimationOrder(QWidget* view, std::uint64_t order);
std::uint64_t ktAnimationOrder(const QWidget* view);
void setVxTag(QWidget* view, std::uint64_t tag);
std::uint64_t vxTag(const QWidget* view);

// The view itself when its tag matches, else the first match depth first through its child
// widgets in order (separate windows are not children); null when none matches.
QWidget* viewWithVXTag(QWidget* view, std::uint64_t tag);

}  // namespace VXConvenience
