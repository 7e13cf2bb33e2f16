#pragma once
// Plane geometry on our own point, size and rectangle values (doubles). Minimum, maximum, middle,
// width and height of a rectangle are those of its standardised form (a negative width or height
// counts by its absolute value); fields that are copied or set directly keep the given values.
// All functions are pure.

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>

struct VXPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const VXPoint&, const VXPoint&) = default;
};

struct VXSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const VXSize&, const VXSize&) = default;
};

struct VXRect {
    VXPoint origin;
    VXSize size;
    friend bool operator==(const VXRect&, const VXRect&) = default;
};

// The rectangle with a non-negative width and height covering the same area.
VXRect vxCGRectStandardize(VXRect rect);
double vxCGRectGetMinX(VXRect rect);
double vxCGRectGetMinY(VXRect rect);
double vxCGRectGetMaxX(VXRect rect);
double vxCGRectGetMaxY(VXRect rect);
double vxCGRectGetMidX(VXRect rect);
double vxCGRectGetMidY(VXRect rect);
double vxCGRectGetWidth(VXRect rect);
double vxCGRectGetHeight(VXRect rect);

// value × 100 rounded up and divided by 100, in single precision (1.234 gives 1.24).
double roundedUpCGFloatWithTwoDigits(double value);
// Each component converted to single precision, then rounded down.
VXPoint vxFlooredPointFromCGPoint(VXPoint point);
VXSize vxFlooredSizeFromCGSize(VXSize size);
VXRect vxFlooredRectFromCGRect(VXRect rect);

VXPoint vxMidpointFromCGRect(VXRect rect);
VXPoint vxCGRectGetMaxPoint(VXRect rect);
VXPoint vxPointBoundedByRect(VXPoint point, VXRect rect);
VXPoint vxCGMinPoint(VXPoint p, VXPoint q);
VXPoint vxCGMaxPoint(VXPoint p, VXPoint q);
VXPoint vxCGPointsDelta(VXPoint p, VXPoint q);
VXPoint vxCGPointsAbsDelta(VXPoint p, VXPoint q);
VXPoint vxCGPointsAdd(VXPoint p, VXPoint q);
VXPoint vxCGPointsAddSize(VXPoint point, VXSize size);
VXSize vxCGSizeFromCGPoint(VXPoint point);
// Distance with single-precision accuracy (differences and result in float), widened to double.
double vxDistanceBetweenPoints(VXPoint p, VXPoint q);
QVariantList vxPointArrayFromPoint(VXPoint point);
// The point from the first two numbers of the list; nothing for a list shorter than two.
std::optional<VXPoint> vxPointFromPointArray(const QVariantList& array);

VXRect vxCGRectFromPoints(VXPoint p, VXPoint q);
VXRect vxCGRectFromSize(VXSize size);
VXRect vxCGRectFromRectOriginAddingDelta(VXPoint delta, VXRect rect);
VXRect vxCGRectByAddingInsetsToRect(double dx, double dy, VXRect rect);
// (x + left, y + top, w + left + right, h + top + bottom): the size grows by the insets.
VXRect vxCGRectByAddingAsymmetricalInsetsToRect(double top, double left, double bottom, double right, VXRect rect);
VXRect vxCGRectCreateFromRects(VXRect a, VXRect b);
VXRect vxCGRectCreateWithSizeAndCenter(VXSize size, VXPoint center);
VXRect vxCGRectCreateWithRectAndCenter(VXPoint center, VXRect rect);
VXRect vxCGRectCreateWithRectAndCenterX(double centerX, VXRect rect);
VXRect vxCGRectFromSizeRightAndBottom(VXSize size, VXPoint rightAndBottom);
VXRect vxCGRectByFlippingRect(VXRect rect);
VXRect vxCGRectSetLeft(double value, VXRect rect);
VXRect vxCGRectSetTop(double value, VXRect rect);
VXRect vxCGRectSetRight(double value, VXRect rect);
VXRect vxCGRectSetBottom(double value, VXRect rect);
VXRect vxCGRectSetWidth(double value, VXRect rect);
VXRect vxCGRectSetHeight(double value, VXRect rect);
VXRect vxCGRectMultiplyByXY(double sx, double sy, VXRect rect);
VXRect vxCGRectMultiplyBy(double scale, VXRect rect);
VXSize vxCGSizeMultiplyBy(VXSize size, double scale);
VXRect vxCGRectAddToSize(VXSize delta, VXRect rect);
VXRect vxCGRectAddToSizeFromCenter(VXSize delta, VXRect rect);
// The rectangle moved (size kept) into (0, 0, width, height); one larger than the area ends at the
// origin edge of that axis.
VXRect vxBindRectToSize(double width, double height, VXRect rect);

// Snapping. The value is first truncated to an integer. A modulus of 0 leaves the value unchanged.
// Rounds down to a multiple of the modulus, on unsigned integers (meaningful for values >= 0).
double vxModToNumber(std::uint64_t modulus, double value);
VXRect vxCGRectBySnappingToMod(std::uint64_t modulusX, std::uint64_t modulusY, VXRect rect);
// The nearest multiple of the modulus; halfway values go up (modulus 10: 14.9 gives 10, 15 gives 20).
double vxModToNumberClosestDistance(std::int64_t modulus, double value);
VXRect vxCGRectBySnappingToModClosestDistance(std::int64_t modulusX, std::int64_t modulusY, VXRect rect);
// Origin snapped with one modulus, size with the other.
VXRect vxCGRectBySnappingToModClosestDistanceAndSize(std::int64_t originModulus, std::int64_t sizeModulus,
                                                     VXRect rect);

double vxBindFloatToMax(double value, double max);
std::int64_t vxBindIntegerToMax(std::int64_t value, std::int64_t max);
double vxBindFloatToMin(double value, double min);
std::int64_t vxBindIntegerToMin(std::int64_t value, std::int64_t min);
// Raised to the minimum, then lowered to the maximum: the maximum wins when the bounds cross.
double vxBindFloatToMinAndMax(double value, double min, double max);
std::int64_t vxBindIntegerToMinAndMax(std::int64_t value, std::int64_t min, std::int64_t max);
bool vxIsFloatInRange(double value, double target, double tolerance);

// "butt", "round" or "square" for the line caps 0, 1 and 2; nothing for any other number.
std::optional<QString> vxLineCapStringFromCGLineCap(int lineCap);
