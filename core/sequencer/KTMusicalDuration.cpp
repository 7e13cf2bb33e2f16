/*
 * Derives a duration's label and its fraction of a whole note from the raw value: half of the
 * value picks the plain duration, and the lowest bit says whether it is dotted.
 */
#include "KTMusicalDuration.h"

namespace {

bool isDotted(KTMusicalDuration duration)
{
    return static_cast<int>(duration) % 2 == 1;
}

}  // namespace

std::optional<KTMusicalDuration> KTMusicalDurationFromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > 11)
        return std::nullopt;
    return static_cast<KTMusicalDuration>(rawValue);
}

QString description(KTMusicalDuration duration)
{
    static const char* const plain[] = {"1/32", "1/16", "1/8", "1/4", "1/2", "1"};
    // For example, eighthDotted is 5: 5 / 2 = 2 gives "1/8", and because 5 is odd the label
    // becomes "1/8 D".
    const QString text = QLatin1String(plain[static_cast<int>(duration) / 2]);
    return isDotted(duration) ? text + QStringLiteral(" D") : text;
}

double multiplier(KTMusicalDuration duration)
{
    // A thirty-second doubled once per step up the table: 1/32, 1/16, ..., 1.
    const double plain = 0.03125 * (1 << (static_cast<int>(duration) / 2));
    return isDotted(duration) ? plain * 1.5 : plain;
}
