#pragma once
// A colour as the sequencer stores it: a grey (white level and alpha) or an RGB colour with alpha,
// each component from 0 to 1. The framework links no GUI module, so this stands where a toolkit
// colour would; sequences keep theirs as hexadecimal text ("#B62F33") in their dictionary form.
//
// Components are kept in the colour's own space and never converted on the way in: a grey reports
// two components, an RGB colour four, which is what the brightness test looks at.

#include <QList>
#include <QString>

class KTColor {
public:
    enum class ColorSpace { Gray, RGB };

    // Opaque black.
    KTColor() = default;

    // Components outside 0..1 are limited to it; a non-finite one reads 0.
    static KTColor colorWithRed(double red, double green, double blue, double alpha);
    static KTColor colorWithWhite(double white, double alpha);
    static KTColor colorWithHue(double hue, double saturation, double brightness, double alpha);
    static KTColor redColor() { return colorWithRed(1.0, 0.0, 0.0, 1.0); }
    static KTColor whiteColor() { return colorWithRed(1.0, 1.0, 1.0, 1.0); }

    // Opaque; red, green and blue each a whole number from 0 to 254, divided by 255.
    static KTColor randomColor();
    // "#RGB", "#ARGB", "#RRGGBB" or "#AARRGGBB", the "#" optional. Any other length is opaque
    // white; digits that do not read as hexadecimal give 0 for their component or alpha.
    static KTColor hx_colorWithHexString(const QString& hexString);
    // "#RGB" or "#RRGGBB" (the "#" optional) with the given alpha; any other length is opaque
    // white whatever the alpha.
    static KTColor hx_colorWithHexString(const QString& hexString, double alpha);
    static KTColor hx_colorWith8BitRed(int red, int green, int blue);
    static KTColor hx_colorWith8BitRed(int red, int green, int blue, double alpha);
    // Same hue, saturation and alpha; brightness + amount - 1, limited to 0..1 (1.0 keeps it).
    static KTColor changeBrightness(const KTColor& color, double amount);

    // "#RRGGBB", upper case; a grey gives its white level three times.
    QString hxValue() const;
    QString hxValueNoPound() const;
    // Same hxValue: alpha and colour space play no part.
    bool isEqualToColor(const KTColor& other) const { return hxValue() == other.hxValue(); }
    // True for an RGB colour with alpha at least 0.5 whose perceived brightness
    // (0.299 R + 0.587 G + 0.114 B) is at least 0.5; a grey is never bright.
    bool isColorBright() const;

    ColorSpace colorSpace() const { return space_; }
    // The components in the colour's own space: white and alpha, or red, green, blue and alpha.
    QList<double> components() const;
    int numberOfComponents() const { return space_ == ColorSpace::Gray ? 2 : 4; }
    double alphaComponent() const { return alpha_; }
    // Hue, saturation and brightness from 0 to 1; a grey is taken as the RGB colour of its level.
    void getHue(double* hue, double* saturation, double* brightness, double* alpha) const;

    // Same space and components.
    bool operator==(const KTColor& other) const = default;

private:
    ColorSpace space_ = ColorSpace::RGB;
    // For a grey, all three hold the white level.
    double red_ = 0.0;
    double green_ = 0.0;
    double blue_ = 0.0;
    double alpha_ = 1.0;
};
