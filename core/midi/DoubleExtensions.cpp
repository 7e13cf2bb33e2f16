/*
 * Turns a sixteenth-note position into bar, beat and sixteenth numbers, and a quarter-note
 * position into text, passing every double-to-integer step through one saturating conversion.
 */
#include "DoubleExtensions.h"

#include <cmath>
#include <limits>

namespace {

// Saturates at the 32-bit ends, where a plain cast would be undefined; inside the range the cast
// cuts toward zero.
std::int32_t toInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

}  // namespace

namespace DoubleExtensions {

double rounded(double value, int places)
{
    const double scale = std::pow(10.0, places);
    return std::round(value * scale) / scale;
}

std::int32_t bar(double position)
{
    return toInt32(std::floor(position / 16) + 1);
}

std::int32_t beat(double position)
{
    // Position 37: 37 / 4 = 9.25, mod 4 gives 1.25, floor 1, so beat 2; bar gives floor(37 / 16) +
    // 1 = 3 and beatDivision gives 37 mod 4 + 1 = 2.
    return toInt32(std::floor(std::fmod(position / 4, 4)) + 1);
}

std::int32_t beatDivision(double position)
{
    return toInt32(std::fmod(position, 4) + 1);
}

std::array<std::int32_t, 3> beatComponents(double position)
{
    return {bar(position), beat(position), beatDivision(position)};
}

QString timeString(double quarterNotes)
{
    return QStringLiteral("%1:%2:%3")
        .arg(toInt32(std::floor(quarterNotes / 4) + 1))
        .arg(toInt32(std::floor(std::fmod(quarterNotes, 4)) + 1))
        .arg(toInt32(std::floor(std::fmod(quarterNotes, 1) * 4) + 1));
}

}  // namespace DoubleExtensions
