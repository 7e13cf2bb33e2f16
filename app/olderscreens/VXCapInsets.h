#pragma once
// The widths of the fixed border of a nine-part image, in points (device-independent pixels): the
// first and last column, the first and last row. The centre and the edges between the corners are
// what stretches.

struct VXCapInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    bool operator==(const VXCapInsets&) const = default;
};

inline VXCapInsets VXCapInsetsMake(double left, double top, double right, double bottom)
{
    return VXCapInsets{left, top, right, bottom};
}
