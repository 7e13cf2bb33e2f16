/*
 * Implements the geometry helpers on VXPoint, VXSize and VXRect as pure functions of their
 * arguments. The minimum, maximum and middle readers go through vxCGRectStandardize, and the
 * builders combine those readers, so a rectangle with a negative width or height is measured by
 * the area it covers. The setters and the scaling and growing helpers work on the stored fields as
 * they are. The clamping helpers all rest on two shared templates. The snapping helpers rest on
 * one saturating truncation to a signed 64-bit integer.
 */
#include "VXGeometry.h"

#include <cmath>
#include <limits>

namespace {

// Truncates towards zero, saturating at the signed 64-bit range (symmetric, so that no later
// division overflows); not-a-number reads 0.
std::int64_t truncatedInteger(double value)
{
    constexpr auto kLimit = std::numeric_limits<std::int64_t>::max();
    // Not-a-number is tested first because every comparison with it is false, and casting it to an
    // integer is undefined.
    if (std::isnan(value))
        return 0;
    // As a double this literal rounds to 2^63, so every value below it that reaches the cast fits
    // the signed range. The negative bound gives minus the maximum, not the minimum.
    if (value >= 9223372036854775807.0)
        return kLimit;
    if (value <= -9223372036854775807.0)
        return -kLimit;
    return static_cast<std::int64_t>(value);
}

// The float and integer forms share these.
template <class T>
T boundAbove(T value, T max)
{
    // A not-a-number value fails the comparison and yields max; a not-a-number max is returned as
    // it is.
    return value < max ? value : max;
}

template <class T>
T boundBelow(T value, T min)
{
    // A not-a-number value fails the comparison and yields min.
    return value > min ? value : min;
}

// The double is narrowed to float before flooring, so 2.7 gives 2 and -2.3 gives -3, and a large
// coordinate first loses the precision that float lacks.
float flooredFloat(double value)
{
    return std::floor(static_cast<float>(value));
}

}  // namespace

// Example: (10, 0, -4, 3) becomes (6, 0, 4, 3), with the origin moved to the left edge; a zero or
// positive dimension is left alone.
VXRect vxCGRectStandardize(VXRect rect)
{
    if (rect.size.width < 0) {
        rect.origin.x += rect.size.width;
        rect.size.width = -rect.size.width;
    }
    if (rect.size.height < 0) {
        rect.origin.y += rect.size.height;
        rect.size.height = -rect.size.height;
    }
    return rect;
}

double vxCGRectGetMinX(VXRect rect)
{
    return vxCGRectStandardize(rect).origin.x;
}

double vxCGRectGetMinY(VXRect rect)
{
    return vxCGRectStandardize(rect).origin.y;
}

double vxCGRectGetMaxX(VXRect rect)
{
    const VXRect r = vxCGRectStandardize(rect);
    return r.origin.x + r.size.width;
}

double vxCGRectGetMaxY(VXRect rect)
{
    const VXRect r = vxCGRectStandardize(rect);
    return r.origin.y + r.size.height;
}

// Example: (10, 0, -4, 3) standardises to x 6 and width 4, which gives a middle x of 8.
double vxCGRectGetMidX(VXRect rect)
{
    const VXRect r = vxCGRectStandardize(rect);
    return r.origin.x + r.size.width / 2;
}

double vxCGRectGetMidY(VXRect rect)
{
    const VXRect r = vxCGRectStandardize(rect);
    return r.origin.y + r.size.height / 2;
}

// The absolute value equals the standardised width, and the origin is not needed to get it.
double vxCGRectGetWidth(VXRect rect)
{
    return std::fabs(rect.size.width);
}

double vxCGRectGetHeight(VXRect rect)
{
    return std::fabs(rect.size.height);
}

double roundedUpCGFloatWithTwoDigits(double value)
{
    // The ceiling and the division both run in float, so the result is the float nearest the
    // two-digit value, widened back to double.
    return std::ceil(static_cast<float>(value * 100.0)) / 100.0f;
}

VXPoint vxFlooredPointFromCGPoint(VXPoint point)
{
    return {flooredFloat(point.x), flooredFloat(point.y)};
}

VXSize vxFlooredSizeFromCGSize(VXSize size)
{
    return {flooredFloat(size.width), flooredFloat(size.height)};
}

VXRect vxFlooredRectFromCGRect(VXRect rect)
{
    return {vxFlooredPointFromCGPoint(rect.origin), vxFlooredSizeFromCGSize(rect.size)};
}

VXPoint vxMidpointFromCGRect(VXRect rect)
{
    return {vxCGRectGetMidX(rect), vxCGRectGetMidY(rect)};
}

VXPoint vxCGRectGetMaxPoint(VXRect rect)
{
    return {vxCGRectGetMaxX(rect), vxCGRectGetMaxY(rect)};
}

// Each coordinate is clamped to the rectangle's standardised span: (15, -3) in (0, 0, 10, 10)
// gives (10, 0).
VXPoint vxPointBoundedByRect(VXPoint point, VXRect rect)
{
    return {vxBindFloatToMinAndMax(point.x, vxCGRectGetMinX(rect), vxCGRectGetMaxX(rect)),
            vxBindFloatToMinAndMax(point.y, vxCGRectGetMinY(rect), vxCGRectGetMaxY(rect))};
}

// vxBindFloatToMax returns the smaller of its two arguments, so this gives the component-wise
// minimum; vxCGMaxPoint below does the same with the larger.
VXPoint vxCGMinPoint(VXPoint p, VXPoint q)
{
    return {vxBindFloatToMax(p.x, q.x), vxBindFloatToMax(p.y, q.y)};
}

VXPoint vxCGMaxPoint(VXPoint p, VXPoint q)
{
    return {vxBindFloatToMin(p.x, q.x), vxBindFloatToMin(p.y, q.y)};
}

VXPoint vxCGPointsDelta(VXPoint p, VXPoint q)
{
    return {p.x - q.x, p.y - q.y};
}

VXPoint vxCGPointsAbsDelta(VXPoint p, VXPoint q)
{
    return {std::fabs(p.x - q.x), std::fabs(p.y - q.y)};
}

VXPoint vxCGPointsAdd(VXPoint p, VXPoint q)
{
    return {p.x + q.x, p.y + q.y};
}

VXPoint vxCGPointsAddSize(VXPoint point, VXSize size)
{
    return {point.x + size.width, point.y + size.height};
}

VXSize vxCGSizeFromCGPoint(VXPoint point)
{
    return {point.x, point.y};
}

double vxDistanceBetweenPoints(VXPoint p, VXPoint q)
{
    return std::hypot(static_cast<float>(p.x - q.x), static_cast<float>(p.y - q.y));
}

QVariantList vxPointArrayFromPoint(VXPoint point)
{
    return {point.x, point.y};
}

std::optional<VXPoint> vxPointFromPointArray(const QVariantList& array)
{
    if (array.size() < 2)
        return std::nullopt;
    return VXPoint{array.at(0).toDouble(), array.at(1).toDouble()};
}

// The rectangle spanned by two corners given in either order: (5, 1) and (2, 4) give origin (2, 1)
// and far corner (5, 4), so the size is (3, 3) and never negative.
VXRect vxCGRectFromPoints(VXPoint p, VXPoint q)
{
    const VXPoint origin = vxCGMinPoint(p, q);
    const VXPoint far = vxCGMaxPoint(p, q);
    return {origin, vxCGSizeFromCGPoint(vxCGPointsDelta(far, origin))};
}

VXRect vxCGRectFromSize(VXSize size)
{
    return {{0, 0}, size};
}

VXRect vxCGRectFromRectOriginAddingDelta(VXPoint delta, VXRect rect)
{
    return {vxCGPointsAdd(rect.origin, delta), rect.size};
}

// Positive insets shrink the rectangle on both sides: (0, 0, 10, 10) with dx 2 and dy 2 gives (2,
// 2, 6, 6). Negative insets grow it.
VXRect vxCGRectByAddingInsetsToRect(double dx, double dy, VXRect rect)
{
    return {{rect.origin.x + dx, rect.origin.y + dy}, {rect.size.width - 2 * dx, rect.size.height - 2 * dy}};
}

VXRect vxCGRectByAddingAsymmetricalInsetsToRect(double top, double left, double bottom, double right, VXRect rect)
{
    return {{rect.origin.x + left, rect.origin.y + top},
            {rect.size.width + left + right, rect.size.height + top + bottom}};
}

// The bounding rectangle of both, from the smaller standardised minimum to the larger maximum on
// each axis: (0, 0, 2, 2) and (5, 1, 1, 3) give (0, 0, 6, 4).
VXRect vxCGRectCreateFromRects(VXRect a, VXRect b)
{
    const VXPoint origin{vxBindFloatToMax(vxCGRectGetMinX(a), vxCGRectGetMinX(b)),
                         vxBindFloatToMax(vxCGRectGetMinY(a), vxCGRectGetMinY(b))};
    const VXPoint far = vxCGMaxPoint(vxCGRectGetMaxPoint(a), vxCGRectGetMaxPoint(b));
    return {origin, vxCGSizeFromCGPoint(vxCGPointsDelta(far, origin))};
}

VXRect vxCGRectCreateWithSizeAndCenter(VXSize size, VXPoint center)
{
    return {{center.x - size.width / 2, center.y - size.height / 2}, size};
}

// The absolute width and height are used, so the result is standardised whatever the sign of the
// input size.
VXRect vxCGRectCreateWithRectAndCenter(VXPoint center, VXRect rect)
{
    return vxCGRectCreateWithSizeAndCenter({vxCGRectGetWidth(rect), vxCGRectGetHeight(rect)}, center);
}

VXRect vxCGRectCreateWithRectAndCenterX(double centerX, VXRect rect)
{
    rect.origin.x = centerX - vxCGRectGetWidth(rect) / 2;
    return rect;
}

VXRect vxCGRectFromSizeRightAndBottom(VXSize size, VXPoint rightAndBottom)
{
    return {{rightAndBottom.x - size.width, rightAndBottom.y - size.height}, size};
}

// Swaps width and height about the same centre: (0, 0, 4, 2), centred at (2, 1), becomes (1, -1,
// 2, 4).
VXRect vxCGRectByFlippingRect(VXRect rect)
{
    return vxCGRectCreateWithSizeAndCenter({vxCGRectGetHeight(rect), vxCGRectGetWidth(rect)},
                                           vxMidpointFromCGRect(rect));
}

VXRect vxCGRectSetLeft(double value, VXRect rect)
{
    rect.origin.x = value;
    return rect;
}

VXRect vxCGRectSetTop(double value, VXRect rect)
{
    rect.origin.y = value;
    return rect;
}

// The stored width is used as it is, so with a negative width the origin lands to the right of the
// given value.
VXRect vxCGRectSetRight(double value, VXRect rect)
{
    rect.origin.x = value - rect.size.width;
    return rect;
}

VXRect vxCGRectSetBottom(double value, VXRect rect)
{
    rect.origin.y = value - rect.size.height;
    return rect;
}

VXRect vxCGRectSetWidth(double value, VXRect rect)
{
    rect.size.width = value;
    return rect;
}

VXRect vxCGRectSetHeight(double value, VXRect rect)
{
    rect.size.height = value;
    return rect;
}

// Scales about the coordinate origin, so the rectangle's origin moves as well: (1, 2, 3, 4) scaled
// by 2 gives (2, 4, 6, 8).
VXRect vxCGRectMultiplyByXY(double sx, double sy, VXRect rect)
{
    return {{rect.origin.x * sx, rect.origin.y * sy}, {rect.size.width * sx, rect.size.height * sy}};
}

VXRect vxCGRectMultiplyBy(double scale, VXRect rect)
{
    return vxCGRectMultiplyByXY(scale, scale, rect);
}

VXSize vxCGSizeMultiplyBy(VXSize size, double scale)
{
    return {size.width * scale, size.height * scale};
}

VXRect vxCGRectAddToSize(VXSize delta, VXRect rect)
{
    return {rect.origin, {rect.size.width + delta.width, rect.size.height + delta.height}};
}

// The size grows by the delta while the centre stays put: (0, 0, 10, 10) with (4, 2) gives (-2,
// -1, 14, 12).
VXRect vxCGRectAddToSizeFromCenter(VXSize delta, VXRect rect)
{
    return {{rect.origin.x - delta.width / 2, rect.origin.y - delta.height / 2},
            {rect.size.width + delta.width, rect.size.height + delta.height}};
}

// Example in a 100 by 100 area: x 80 with width 30 ends at 110, so x becomes 70. Width 150 at x 10
// is first moved to -50, then to 0.
VXRect vxBindRectToSize(double width, double height, VXRect rect)
{
    // The order matters: the far edges first, then the origin edges win for an oversized rectangle.
    if (vxCGRectGetMaxY(rect) > height)
        rect.origin.y = height - rect.size.height;
    if (vxCGRectGetMaxX(rect) > width)
        rect.origin.x = width - rect.size.width;
    if (vxCGRectGetMinY(rect) < 0)
        rect.origin.y = 0;
    if (vxCGRectGetMinX(rect) < 0)
        rect.origin.x = 0;
    return rect;
}

double vxModToNumber(std::uint64_t modulus, double value)
{
    if (modulus == 0)
        return value;
    // Through the signed form so that a negative value wraps (defined) instead of being undefined.
    const auto truncated = static_cast<std::uint64_t>(truncatedInteger(value));
    // Example with modulus 10: 37.8 truncates to 37, and 37 - 7 gives 30.
    return static_cast<double>(truncated - truncated % modulus);
}

VXRect vxCGRectBySnappingToMod(std::uint64_t modulusX, std::uint64_t modulusY, VXRect rect)
{
    return {{vxModToNumber(modulusX, rect.origin.x), vxModToNumber(modulusY, rect.origin.y)},
            {vxModToNumber(modulusX, rect.size.width), vxModToNumber(modulusY, rect.size.height)}};
}

double vxModToNumberClosestDistance(std::int64_t modulus, double value)
{
    if (modulus == 0)
        return value;
    // The quotient truncates towards zero, but the halfway test uses the value before truncation.
    // With modulus 10, 27.3 gives lower 20, and 7.3 is not below 5, so the result is 30.
    const std::int64_t quotient = truncatedInteger(value) / modulus;
    const std::int64_t lower = quotient * modulus;
    if (value - static_cast<double>(lower) < static_cast<double>(modulus) / 2)
        return static_cast<double>(lower);
    // In double: (quotient + 1) × modulus can leave the 64-bit range near its ends.
    return static_cast<double>(lower) + static_cast<double>(modulus);
}

VXRect vxCGRectBySnappingToModClosestDistance(std::int64_t modulusX, std::int64_t modulusY, VXRect rect)
{
    return {{vxModToNumberClosestDistance(modulusX, rect.origin.x), vxModToNumberClosestDistance(modulusY, rect.origin.y)},
            {vxModToNumberClosestDistance(modulusX, rect.size.width),
             vxModToNumberClosestDistance(modulusY, rect.size.height)}};
}

VXRect vxCGRectBySnappingToModClosestDistanceAndSize(std::int64_t originModulus, std::int64_t sizeModulus,
                                                     VXRect rect)
{
    return {{vxModToNumberClosestDistance(originModulus, rect.origin.x),
             vxModToNumberClosestDistance(originModulus, rect.origin.y)},
            {vxModToNumberClosestDistance(sizeModulus, rect.size.width),
             vxModToNumberClosestDistance(sizeModulus, rect.size.height)}};
}

double vxBindFloatToMax(double value, double max)
{
    return boundAbove(value, max);
}

std::int64_t vxBindIntegerToMax(std::int64_t value, std::int64_t max)
{
    return boundAbove(value, max);
}

double vxBindFloatToMin(double value, double min)
{
    return boundBelow(value, min);
}

std::int64_t vxBindIntegerToMin(std::int64_t value, std::int64_t min)
{
    return boundBelow(value, min);
}

double vxBindFloatToMinAndMax(double value, double min, double max)
{
    // A not-a-number value is lifted to min by boundBelow, then held under max.
    return boundAbove(boundBelow(value, min), max);
}

std::int64_t vxBindIntegerToMinAndMax(std::int64_t value, std::int64_t min, std::int64_t max)
{
    return boundAbove(boundBelow(value, min), max);
}

bool vxIsFloatInRange(double value, double target, double tolerance)
{
    // The bound is inclusive. A negative tolerance, or any not-a-number operand, always gives
    // false.
    return std::fabs(value - target) <= tolerance;
}

std::optional<QString> vxLineCapStringFromCGLineCap(int lineCap)
{
    switch (lineCap) {
    case 0:
        return QStringLiteral("butt");
    case 1:
        return QStringLiteral("round");
    case 2:
        return QStringLiteral("square");
    default:
        return std::nullopt;
    }
}
