/*
 * Defines each palette colour as a function-local static built on its first call, so every caller
 * gets a reference to the same QColor. The helper rgb takes alpha as a fraction.
 */
#include "KTPalette.h"

namespace {

// Alpha defaults to 1.0 (opaque); setAlphaF takes a float, hence the cast.
QColor rgb(int red, int green, int blue, double alpha = 1.0)
{
    QColor color(red, green, blue);
    color.setAlphaF(float(alpha));
    return color;
}

}  // namespace

// Each expansion defines one KTPalette accessor whose static is initialised once, thread-safely
// under C++11 rules, and returned by reference. The macro is undefined after the list.
#define KT_PALETTE_COLOR(name, ...)                \
    const QColor& KTPalette::name()                \
    {                                              \
        static const QColor color = __VA_ARGS__;   \
        return color;                              \
    }

KT_PALETTE_COLOR(windowBackground, rgb(19, 19, 19))
KT_PALETTE_COLOR(cardFill, rgb(28, 28, 28))
KT_PALETTE_COLOR(controlFill, rgb(42, 42, 42))
KT_PALETTE_COLOR(controlFillHover, rgb(58, 58, 58))
KT_PALETTE_COLOR(primary, rgb(168, 51, 61))
KT_PALETTE_COLOR(primaryHover, rgb(200, 61, 73))
KT_PALETTE_COLOR(live, rgb(94, 201, 140))
KT_PALETTE_COLOR(scanAccent, rgb(98, 205, 236))
KT_PALETTE_COLOR(bluetoothAccent, rgb(63, 155, 245))
KT_PALETTE_COLOR(usbAccent, rgb(156, 91, 214))
KT_PALETTE_COLOR(warning, rgb(236, 199, 58))
KT_PALETTE_COLOR(danger, rgb(209, 51, 67))
KT_PALETTE_COLOR(dangerText, rgb(233, 138, 145))
// dotIdle and textFaint share a value but are two colours: either may change alone.
KT_PALETTE_COLOR(dotIdle, rgb(255, 255, 255, 0.28))
KT_PALETTE_COLOR(textPrimary, QColor(Qt::white))
KT_PALETTE_COLOR(textSecondary, rgb(255, 255, 255, 0.72))
KT_PALETTE_COLOR(textTertiary, rgb(255, 255, 255, 0.48))
KT_PALETTE_COLOR(textFaint, rgb(255, 255, 255, 0.28))
KT_PALETTE_COLOR(textBody, rgb(255, 255, 255, 0.60))
KT_PALETTE_COLOR(subtitle, rgb(255, 255, 255, 0.40))
KT_PALETTE_COLOR(divider, rgb(255, 255, 255, 0.06))
KT_PALETTE_COLOR(cardBorder, rgb(255, 255, 255, 0.07))
KT_PALETTE_COLOR(dashBorder, rgb(255, 255, 255, 0.16))
KT_PALETTE_COLOR(vignetteCenter, rgb(11, 4, 5))
KT_PALETTE_COLOR(black, rgb(0, 0, 0))

#undef KT_PALETTE_COLOR

QColor KTPalette::vignetteTint(bool isDanger)
{
    // Unlike the accessors above, this builds and returns a new colour by value on each call.
    return isDanger ? rgb(42, 10, 13) : rgb(26, 7, 9);
}

QColor KTPalette::withAlphaComponent(const QColor& color, double alpha)
{
    // An invalid colour comes back unchanged. A valid one keeps its red, green and blue, so
    // primary at 0.08 is the same red with alpha 0.08.
    if (!color.isValid())
        return color;
    QColor result = color;
    result.setAlphaF(float(alpha));
    return result;
}
