#pragma once
// The one palette of the main window and the About window. Each colour is made on first use and then
// shared. Colours are sRGB; "with alpha" replaces a colour's alpha, it never multiplies it.

#include <QColor>

class KTPalette {
public:
    static const QColor& windowBackground();
    static const QColor& cardFill();
    static const QColor& controlFill();
    static const QColor& controlFillHover();
    static const QColor& primary();
    static const QColor& primaryHover();
    static const QColor& live();
    static const QColor& scanAccent();
    static const QColor& bluetoothAccent();
    static const QColor& usbAccent();
    static const QColor& warning();
    static const QColor& danger();
    static const QColor& dangerText();
    static const QColor& dotIdle();
    static const QColor& textPrimary();
    static const QColor& textSecondary();
    static const QColor& textTertiary();
    static const QColor& textFaint();
    static const QColor& textBody();
    static const QColor& subtitle();
    static const QColor& divider();
    static const QColor& cardBorder();
    static const QColor& dashBorder();
    static const QColor& vignetteCenter();
    static const QColor& black();

    // The vignette's glow at its centre: a stronger red in the window's danger state.
    static QColor vignetteTint(bool isDanger);

    // color with its alpha replaced by alpha (0..1); an invalid colour stays invalid.
    static QColor withAlphaComponent(const QColor& color, double alpha);
};
