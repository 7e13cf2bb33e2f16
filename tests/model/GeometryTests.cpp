/*
 * Unit tests that fix the behaviour of the VX geometry helpers: point distance, rectangle edges
 * with negative sizes, rounding and flooring, rectangle builders, point arithmetic and point
 * arrays, snapping to multiples, clamping, and line-cap names. Each test calls the helpers with
 * fixed inputs and compares the results against hand-worked values. Several tests walk a table of
 * cases in a loop under SCOPED_TRACE, so a failure names its row. The two PrintTo overloads let
 * GoogleTest show VXRect and VXPoint values readably in failure messages.
 */
#include "VXGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

// GoogleTest calls this overload to print a failing rectangle as (x, y, width, height) rather than
// as raw bytes.
void PrintTo(const VXRect& r, std::ostream* os)
{
    *os << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ")";
}

void PrintTo(const VXPoint& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace {

// Builds a rectangle from origin x, y and size w, h, in that order, to keep the tables below
// short.
VXRect rect(double x, double y, double w, double h)
{
    return {{x, y}, {w, h}};
}

TEST(Geometry, DistanceHasSinglePrecisionAccuracy)
{
    // A 3-4-5 right triangle gives exactly 5 even when computed in float, so these two checks hold
    // in either precision; the second pair is offset by (3, 4).
    EXPECT_DOUBLE_EQ(vxDistanceBetweenPoints({0, 0}, {3, 4}), 5.0);
    EXPECT_DOUBLE_EQ(vxDistanceBetweenPoints({-1, -1}, {2, 3}), 5.0);
    EXPECT_EQ(vxDistanceBetweenPoints({1.5, 2.5}, {1.5, 2.5}), 0.0);
    // 0.1 is not exact in float: the result is the float nearest to it, widened.
    const double d = vxDistanceBetweenPoints({0, 0}, {0.1, 0});
    EXPECT_EQ(d, static_cast<double>(0.1f));
    EXPECT_NE(d, 0.1);
}

TEST(Geometry, RectangleEdgesUseTheStandardisedForm)
{
    // Every edge helper below reads this rectangle as if its size were positive, so x spans 6..10
    // and y spans 12..20.
    const VXRect negative = rect(10, 20, -4, -8);  // covers (6, 12) to (10, 20)
    EXPECT_EQ(vxMidpointFromCGRect(negative), (VXPoint{8, 16}));
    EXPECT_EQ(vxMidpointFromCGRect(rect(0, 0, 40, 10)), (VXPoint{20, 5}));
    EXPECT_EQ(vxCGRectGetMaxPoint(negative), (VXPoint{10, 20}));
    // Clamping to the standardised box: x 0 is raised to the left edge 6, and y 100 is lowered to
    // the bottom edge 20.
    EXPECT_EQ(vxPointBoundedByRect({0, 100}, negative), (VXPoint{6, 20}));
    EXPECT_EQ(vxPointBoundedByRect({7, 13}, negative), (VXPoint{7, 13}));
    // The union of 6..10 by 12..20 with 0..2 by 15..17 spans 0..10 by 12..20, giving origin (0,
    // 12) and size (10, 8).
    EXPECT_EQ(vxCGRectCreateFromRects(negative, rect(0, 15, 2, 2)), rect(0, 12, 10, 8));
    // Flipping keeps the centre (20, 5) and swaps the size to 10 by 40, so the origin becomes (20
    // - 5, 5 - 20) = (15, -15).
    EXPECT_EQ(vxCGRectByFlippingRect(rect(0, 0, 40, 10)), rect(15, -15, 10, 40));
    EXPECT_EQ(vxCGRectByFlippingRect(negative), vxCGRectByFlippingRect(rect(6, 12, 4, 8)));
    // Fields set directly keep what they are given.
    EXPECT_EQ(vxCGRectSetRight(100, negative), rect(104, 20, -4, -8));
    EXPECT_EQ(vxCGRectCreateWithRectAndCenterX(0, negative), rect(-2, 20, -4, -8));
}

TEST(Geometry, RoundingAndFlooringInSinglePrecision)
{
    EXPECT_FLOAT_EQ(roundedUpCGFloatWithTwoDigits(2), 2.0f);
    // Rounding goes up toward positive infinity at the second decimal, so 2.001 becomes 2.01 and
    // -1.239 becomes -1.23, not -1.24.
    EXPECT_FLOAT_EQ(roundedUpCGFloatWithTwoDigits(2.001), 2.01f);
    EXPECT_FLOAT_EQ(roundedUpCGFloatWithTwoDigits(1.234), 1.24f);
    EXPECT_FLOAT_EQ(roundedUpCGFloatWithTwoDigits(-1.239), -1.23f);
    // This is flooring, not truncation: -0.5 goes to -1. For the same reason the rectangle below
    // turns width -0.1 into -1.
    EXPECT_EQ(vxFlooredPointFromCGPoint({-0.5, 1.5}), (VXPoint{-1, 1}));
    // 2.99999999 becomes 3.0f before it is floored.
    EXPECT_EQ(vxFlooredRectFromCGRect(rect(2.99999999, 0.9, -0.1, 7.7)), rect(3, 0, -1, 7));
}

TEST(Geometry, BuildingRectangles)
{
    const VXRect r = rect(10, 20, 30, 40);
    // Worked rows: insets of 2 and 3 move the origin by (2, 3) and shrink the size by twice as
    // much, 30 - 4 = 26 and 40 - 6 = 34. Setting the bottom to 100 gives y = 100 - 40 = 60.
    // Growing the size from the centre by (2, 4) moves the origin back by half, to (9, 18).
    // Binding the rectangle (90, -5, 20, 10) into 100 by 50 moves it to x = 100 - 20 = 80 and y =
    // 0.
    const struct {
        const char* name;
        VXRect actual;
        VXRect expected;
    } cases[] = {
        {"from points", vxCGRectFromPoints({5, 1}, {2, 9}), rect(2, 1, 3, 8)},
        {"from size", vxCGRectFromSize({3, 4}), rect(0, 0, 3, 4)},
        {"origin plus delta", vxCGRectFromRectOriginAddingDelta({1, -2}, r), rect(11, 18, 30, 40)},
        {"insets", vxCGRectByAddingInsetsToRect(2, 3, r), rect(12, 23, 26, 34)},
        {"asymmetrical insets grow the size", vxCGRectByAddingAsymmetricalInsetsToRect(1, 2, 3, 4, r),
         rect(12, 21, 36, 44)},
        {"size and centre", vxCGRectCreateWithSizeAndCenter({4, 6}, {10, 10}), rect(8, 7, 4, 6)},
        {"rect and centre", vxCGRectCreateWithRectAndCenter({0, 0}, r), rect(-15, -20, 30, 40)},
        {"right and bottom", vxCGRectFromSizeRightAndBottom({4, 6}, {10, 10}), rect(6, 4, 4, 6)},
        {"set left", vxCGRectSetLeft(1, r), rect(1, 20, 30, 40)},
        {"set top", vxCGRectSetTop(1, r), rect(10, 1, 30, 40)},
        {"set bottom", vxCGRectSetBottom(100, r), rect(10, 60, 30, 40)},
        {"set width", vxCGRectSetWidth(5, r), rect(10, 20, 5, 40)},
        {"set height", vxCGRectSetHeight(5, r), rect(10, 20, 30, 5)},
        {"multiply xy", vxCGRectMultiplyByXY(2, 0.5, r), rect(20, 10, 60, 20)},
        {"multiply", vxCGRectMultiplyBy(-1, r), rect(-10, -20, -30, -40)},
        {"add to size", vxCGRectAddToSize({2, 4}, r), rect(10, 20, 32, 44)},
        {"add to size from centre", vxCGRectAddToSizeFromCenter({2, 4}, r), rect(9, 18, 32, 44)},
        {"bind: moved in", vxBindRectToSize(100, 50, rect(90, -5, 20, 10)), rect(80, 0, 20, 10)},
        {"bind: too wide ends at 0", vxBindRectToSize(100, 50, rect(0, 0, 200, 10)), rect(0, 0, 200, 10)},
        {"bind: too tall ends at 0", vxBindRectToSize(100, 50, rect(5, 30, 10, 80)), rect(5, 0, 10, 80)},
        {"bind: inside stays", vxBindRectToSize(100, 50, rect(5, 5, 10, 10)), rect(5, 5, 10, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_EQ(vxCGSizeMultiplyBy({3, 4}, 2), (VXSize{6, 8}));
}

TEST(Geometry, PointArithmeticAndPointArrays)
{
    EXPECT_EQ(vxCGMinPoint({1, 5}, {3, 2}), (VXPoint{1, 2}));
    EXPECT_EQ(vxCGMaxPoint({1, 5}, {3, 2}), (VXPoint{3, 5}));
    // The delta is the first point minus the second: (1 - 3, 5 - 2) = (-2, 3).
    EXPECT_EQ(vxCGPointsDelta({1, 5}, {3, 2}), (VXPoint{-2, 3}));
    EXPECT_EQ(vxCGPointsAbsDelta({1, 5}, {3, 2}), (VXPoint{2, 3}));
    EXPECT_EQ(vxCGPointsAdd({1, 5}, {3, 2}), (VXPoint{4, 7}));
    EXPECT_EQ(vxCGPointsAddSize({1, 5}, {3, 2}), (VXPoint{4, 7}));
    EXPECT_EQ(vxCGSizeFromCGPoint({1, 5}), (VXSize{1, 5}));

    EXPECT_EQ(vxPointArrayFromPoint({0.5, -2}), (QVariantList{0.5, -2.0}));
    // Only the first two elements are read, and the extra 9 is ignored. A string element such as
    // "2.5" is converted to a number, and fewer than two elements gives no point.
    EXPECT_EQ(vxPointFromPointArray({0.5, -2, 9}), (VXPoint{0.5, -2}));
    EXPECT_EQ(vxPointFromPointArray({1, "2.5"}), (VXPoint{1, 2.5}));
    EXPECT_EQ(vxPointFromPointArray({1}), std::nullopt);
    EXPECT_EQ(vxPointFromPointArray({}), std::nullopt);
}

TEST(Geometry, SnappingToMultiples)
{
    // In each row, down is the value rounded down to a multiple of the modulus, and closest is the
    // nearest multiple, with ties going up. For example, with modulus 10 and value 15.7, down is
    // 10, while closest is 20 because 20 lies 4.3 away and 10 lies 5.7 away.
    const struct {
        std::int64_t modulus;
        double value;
        double down;
        double closest;
    } cases[] = {
        {10, 14.9, 10, 10},
        {10, 15, 10, 20},
        {10, 15.7, 10, 20},  // truncated to 15 first, still measured from 15.7
        {10, 19.99, 10, 20},
        {10, 20, 20, 20},
        {10, 0, 0, 0},
        {7, 10.4, 7, 7},
        {7, 10.5, 7, 14},
        {1, 3.9, 3, 4},
        {0, 12.5, 12.5, 12.5},  // no division by zero: the value comes back unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.modulus) + " " + std::to_string(c.value));
        EXPECT_EQ(vxModToNumber(static_cast<std::uint64_t>(c.modulus), c.value), c.down);
        EXPECT_EQ(vxModToNumberClosestDistance(c.modulus, c.value), c.closest);
    }
    // Each field snaps down on its own axis: x and width use 10 (19 to 10, 25 to 20), and y and
    // height use 4 (19 to 16, 7 to 4).
    EXPECT_EQ(vxCGRectBySnappingToMod(10, 4, rect(19, 19, 25, 7)), rect(10, 16, 20, 4));
    EXPECT_EQ(vxCGRectBySnappingToMod(0, 0, rect(1.5, 2, 3, 4)), rect(1.5, 2, 3, 4));
    // Ties go up: x 15 becomes 20. Also y 1 becomes 0, width 24 becomes 20, and height 7 becomes
    // 8.
    EXPECT_EQ(vxCGRectBySnappingToModClosestDistance(10, 4, rect(15, 1, 24, 7)), rect(20, 0, 20, 8));
    // This differs from the line above only in width: here 24 stays 24, while the height still
    // snaps to 8.
    EXPECT_EQ(vxCGRectBySnappingToModClosestDistanceAndSize(10, 4, rect(15, 1, 24, 7)), rect(20, 0, 24, 8));

    // Values outside the integer range or not a number must not be undefined behaviour.
    const double huge = 1e300;
    // Only finiteness is checked, so the exact results for these extreme inputs are left open.
    EXPECT_TRUE(std::isfinite(vxModToNumberClosestDistance(-1, -huge)));
    EXPECT_TRUE(std::isfinite(vxModToNumberClosestDistance(10, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isfinite(vxModToNumber(3, huge)));
}

TEST(Geometry, BindingNumbersAndLineCaps)
{
    EXPECT_EQ(vxBindFloatToMax(5, 3), 3);
    EXPECT_EQ(vxBindFloatToMin(5, 3), 5);
    EXPECT_EQ(vxBindFloatToMinAndMax(-1, 0, 1), 0);
    EXPECT_EQ(vxBindFloatToMinAndMax(0.5, 0, 1), 0.5);
    // Bounds of 10 and 2 cross, so the value 5 is first raised to 10 and then lowered to 2.
    EXPECT_EQ(vxBindFloatToMinAndMax(5, 10, 2), 2) << "the maximum wins when the bounds cross";
    EXPECT_EQ(vxBindIntegerToMax(5, 3), 3);
    EXPECT_EQ(vxBindIntegerToMin(5, 3), 5);
    EXPECT_EQ(vxBindIntegerToMinAndMax(5, 10, 2), 2);
    // The smallest int64 is raised to the minimum -3 without overflow.
    EXPECT_EQ(vxBindIntegerToMinAndMax(std::numeric_limits<std::int64_t>::min(), -3, 3), -3);
    EXPECT_TRUE(vxIsFloatInRange(1.05, 1.0, 0.1));
    // The range boundary counts as inside: 1.5 lies exactly 0.5 from 1.0.
    EXPECT_TRUE(vxIsFloatInRange(1.5, 1.0, 0.5));
    EXPECT_FALSE(vxIsFloatInRange(1.2, 1.0, 0.1));

    EXPECT_EQ(vxLineCapStringFromCGLineCap(0), std::optional<QString>("butt"));
    EXPECT_EQ(vxLineCapStringFromCGLineCap(1), std::optional<QString>("round"));
    EXPECT_EQ(vxLineCapStringFromCGLineCap(2), std::optional<QString>("square"));
    // Only the codes 0, 1 and 2 have names; every other code, negative ones included, gives no
    // value.
    EXPECT_EQ(vxLineCapStringFromCGLineCap(3), std::nullopt);
    EXPECT_EQ(vxLineCapStringFromCGLineCap(-1), std::nullopt);
}

}  // namespace
