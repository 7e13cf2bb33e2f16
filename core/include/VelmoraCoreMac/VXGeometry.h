#pragma once
// Plane geometry on our own point, size and rectangle values (doubles). Minimum, maximum, middle,
// width and height of a rectangle are those of its standardised form (a negative width or height
// counts by its absolute value); fields that are copied or set directly keep the given values.
// All functions are pure.

#include "VelmoraCoreMacExport.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>

struct VELMORA_EXPORT VXPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const VXPoint&, const VXPoint&) = default;
};

struct VELMORA_EXPORT VXSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const VXSize&, const VXSize&) = default;
};

struct VELMORA_EXPORT VXRect {
    VXPoint origin;
    VXSize size;
    friend bool operator==(const VXRect&, const VXRect&) = default;
};

// The rectangle with a non-negative width and height covering the same area.
VELMORA_EXPORT VXRect vxCGRectStandardize(VXRect rect);
VELMORA_EXPORT double vxCGRectGetMinX(VXRect rect);
VELMORA_EXPORT double vxCGRectGetMinY(VXRect rect);
VELMORA_EXPORT double vxCGRectGetMaxX(VXRect rect);
VELMORA_EXPORT double vxCGRectGetMaxY(VXRect rect);
VELMORA_EXPORT double vxCGRectGetMidX(VXRect rect);
VELMORA_EXPORT double vxCGRectGetMidY(VXRect rect);
VELMORA_EXPORT double vxCGRectGetWidth(VXRect rect);
VELMORA_EXPORT double vxCGRectGetHeight(VXRect rect);

// value × 100 rounded up and divided by 100, in single precision (1.234 gives 1.24).
VELMORA_EXPORT double roundedUpCGFloatWithTwoDigits(double value);
// Each component converted to single precision, then rounded down.
VELMORA_EXPORT VXPoint vxFlooredPointFromCGPoint(VXPoint point);
VELMORA_EXPORT VXSize vxFlooredSizeFromCGSize(VXSize size);
VELMORA_EXPORT VXRect vxFlooredRectFromCGRect(VXRect rect);

VELMORA_EXPORT VXPoint vxMidpointFromCGRect(VXRect rect);
VELMORA_EXPORT VXPoint vxCGRectGetMaxPoint(VXRect rect);
VELMORA_EXPORT VXPoint vxPointBoundedByRect(VXPoint point, VXRect rect);
VELMORA_EXPORT VXPoint vxCGMinPoint(VXPoint p, VXPoint q);
VELMORA_EXPORT VXPoint vxCGMaxPoint(VXPoint p, VXPoint q);
VELMORA_EXPORT VXPoint vxCGPointsDelta(VXPoint p, VXPoint q);
VELMORA_EXPORT VXPoint vxCGPointsAbsDelta(VXPoint p, VXPoint q);
VELMORA_EXPORT VXPoint vxCGPointsAdd(VXPoint p, VXPoint q);
VELMORA_EXPORT VXPoint vxCGPointsAddSize(VXPoint point, VXSize size);
VELMORA_EXPORT VXSize vxCGSizeFromCGPoint(VXPoint point);
// Distance with single-precision accuracy (differences and result in float), widened to double.
VELMORA_EXPORT double vxDistanceBetweenPoints(VXPoint p, VXPoint q);
VELMORA_EXPORT QVariantList vxPointArrayFromPoint(VXPoint point);
// The point from the first two numbers of the list; nothing for a list shorter than two.
VELMORA_EXPORT std::optional<VXPoint> vxPointFromPointArray(const QVariantList& array);

VELMORA_EXPORT VXRect vxCGRectFromPoints(VXPoint p, VXPoint q);
VELMORA_EXPORT VXRect vxCGRectFromSize(VXSize size);
VELMORA_EXPORT VXRect vxCGRectFromRectOriginAddingDelta(VXPoint delta, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectByAddingInsetsToRect(double dx, double dy, VXRect rect);
// (x + left, y + top, w + left + right, h + top + bottom): the size grows by the insets.
VELMORA_EXPORT VXRect vxCGRectByAddingAsymmetricalInsetsToRect(double top, double left, double bottom, double right, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectCreateFromRects(VXRect a, VXRect b);
VELMORA_EXPORT VXRect vxCGRectCreateWithSizeAndCenter(VXSize size, VXPoint center);
VELMORA_EXPORT VXRect vxCGRectCreateWithRectAndCenter(VXPoint center, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectCreateWithRectAndCenterX(double centerX, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectFromSizeRightAndBottom(VXSize size, VXPoint rightAndBottom);
VELMORA_EXPORT VXRect vxCGRectByFlippingRect(VXRect rect);
VELMORA_EXPORT VXRect vxCGRectSetLeft(double value, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectSetTop(double value, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectSetRight(double value, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectSetBottom(double value, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectSetWidth(double value, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectSetHeight(double value, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectMultiplyByXY(double sx, double sy, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectMultiplyBy(double scale, VXRect rect);
VELMORA_EXPORT VXSize vxCGSizeMultiplyBy(VXSize size, double scale);
VELMORA_EXPORT VXRect vxCGRectAddToSize(VXSize delta, VXRect rect);
VELMORA_EXPORT VXRect vxCGRectAddToSizeFromCenter(VXSize delta, VXRect rect);
// The rectangle moved (size kept) into (0, 0, width, height); one larger than the area ends at the
// origin edge of that axis.
VELMORA_EXPORT VXRect vxBindRectToSize(double width, double height, VXRect rect);

// Snapping. The value is first truncated to an integer. A modulus of 0 leaves the value unchanged.
// Rounds down to a multiple of the modulus, on unsigned integers (meaningful for values >= 0).
VELMORA_EXPORT double vxModToNumber(std::uint64_t modulus, double value);
VELMORA_EXPORT VXRect vxCGRectBySnappingToMod(std::uint64_t modulusX, std::uint64_t modulusY, VXRect rect);
// The nearest multiple of the modulus; halfway values go up (modulus 10: 14.9 gives 10, 15 gives 20).
VELMORA_EXPORT double vxModToNumberClosestDistance(std::int64_t modulus, double value);
VELMORA_EXPORT VXRect vxCGRectBySnappingToModClosestDistance(std::int64_t modulusX, std::int64_t modulusY, VXRect rect);
// Origin snapped with one modulus, size with the other.
VELMORA_EXPORT VXRect vxCGRectBySnappingToModClosestDistanceAndSize(std::int64_t originModulus, std::int64_t sizeModulus,
                                                     VXRect rect);

VELMORA_EXPORT double vxBindFloatToMax(double value, double max);
VELMORA_EXPORT std::int64_t vxBindIntegerToMax(std::int64_t value, std::int64_t max);
VELMORA_EXPORT double vxBindFloatToMin(double value, double min);
VELMORA_EXPORT std::int64_t vxBindIntegerToMin(std::int64_t value, std::int64_t min);
// Raised to the minimum, then lowered to the maximum: the maximum wins when the bounds cross.
VELMORA_EXPORT double vxBindFloatToMinAndMax(double value, double min, double max);
VELMORA_EXPORT std::int64_t vxBindIntegerToMinAndMax(std::int64_t value, std::int64_t min, std::int64_t max);
VELMORA_EXPORT bool vxIsFloatInRange(double value, double target, double tolerance);

// "butt", "round" or "square" for the line caps 0, 1 and 2; nothing for any other number.
VELMORA_EXPORT std::optional<QString> vxLineCapStringFromCGLineCap(int lineCap);
