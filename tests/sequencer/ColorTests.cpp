/*
 * Checks a colour type: reading hex text in its 3, 4, 6 and 8 digit forms, writing six-digit hex,
 * equality, brightness tests and changes, and random colours. Results are compared as RGBA
 * components scaled to 0–255 bytes.
 */
#include "KTColor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Rgba {
    int red, green, blue;
    double alpha;
};

// Components come as four values in 0..1. Scaling red, green and blue by 255 and allowing only
// 1e-9 means each must be an exact byte. Alpha is compared unscaled.
void expectColor(const KTColor& color, Rgba expected, const QString& name)
{
    const QList<double> components = color.components();
    // A failed ASSERT returns from this helper only, so the calling test goes on to its next case.
    ASSERT_EQ(components.size(), 4) << name.toStdString();
    EXPECT_NEAR(components.at(0) * 255.0, expected.red, 1e-9) << name.toStdString();
    EXPECT_NEAR(components.at(1) * 255.0, expected.green, 1e-9) << name.toStdString();
    EXPECT_NEAR(components.at(2) * 255.0, expected.blue, 1e-9) << name.toStdString();
    EXPECT_NEAR(components.at(3), expected.alpha, 1e-9) << name.toStdString();
}

double brightnessOf(const KTColor& color)
{
    // Starts at -1, so a call that never writes the value shows as -1. Null pointers skip hue,
    // saturation and alpha.
    double brightness = -1;
    color.getHue(nullptr, nullptr, &brightness, nullptr);
    return brightness;
}

TEST(Color, ReadsEveryHexadecimalForm)
{
    // Short forms double each digit, so A reads as 0xAA = 170. In the 4 and 8 digit forms the
    // first digit or pair is alpha: #8ABC has alpha 0x88 = 136, and #80FF0000 has alpha 128.
    const struct {
        const char* text;
        Rgba expected;
    } cases[] = {
        {"#ABC", {170, 187, 204, 1.0}},
        {"ABC", {170, 187, 204, 1.0}},
        {"#AABBCC", {170, 187, 204, 1.0}},
        {"aabbcc", {170, 187, 204, 1.0}},
        {"#8ABC", {170, 187, 204, 136 / 255.0}},
        {"#80FF0000", {255, 0, 0, 128 / 255.0}},
        {"80FF0000", {255, 0, 0, 128 / 255.0}},
        // Anything that is not one of the four lengths is opaque white.
        {"", {255, 255, 255, 1.0}},
        {"#12345", {255, 255, 255, 1.0}},
        {"#1234567890", {255, 255, 255, 1.0}},
        // Digits that do not read give 0 for their part.
        {"#GG0000", {0, 0, 0, 1.0}},
        {"#1G2233", {1, 34, 51, 1.0}},
        {"#GABC", {170, 187, 204, 0.0}},
    };
    for (const auto& c : cases)
        expectColor(KTColor::hx_colorWithHexString(QString::fromLatin1(c.text)), c.expected, QLatin1String(c.text));

    // Text of the wrong length stays opaque white even when an alpha is given. Unreadable digits
    // of a valid length do take the given alpha.
    expectColor(KTColor::hx_colorWithHexString("#12", 0.2), {255, 255, 255, 1.0}, "short text with alpha");
    expectColor(KTColor::hx_colorWithHexString("#GG0000", 0.2), {0, 0, 0, 0.2}, "unreadable digits with alpha");
    expectColor(KTColor::hx_colorWithHexString("FF8000", 0.5), {255, 128, 0, 0.5}, "orange at half alpha");
}

TEST(Color, WritesSixUpperCaseDigitsWhateverTheAlpha)
{
    const KTColor read = KTColor::hx_colorWithHexString("b62f33");
    EXPECT_EQ(read.hxValue(), "#B62F33");
    EXPECT_EQ(read.hxValueNoPound(), "B62F33");
    // Half of 255 is 127.5, and the test expects it written as 0x80 = 128.
    EXPECT_EQ(KTColor::colorWithWhite(0.5, 1.0).hxValue(), "#808080");
    EXPECT_EQ(KTColor::redColor().hxValue(), "#FF0000");
    // Every byte written reads back to itself.
    for (int byte = 0; byte < 256; ++byte) {
        const KTColor color = KTColor::hx_colorWith8BitRed(byte, 255 - byte, byte / 2);
        EXPECT_EQ(KTColor::hx_colorWithHexString(color.hxValue()).hxValue(), color.hxValue()) << byte;
    }

    // Equality ignores alpha: red at alpha 128/255 equals red. A one-step blue difference is
    // unequal.
    EXPECT_TRUE(KTColor::hx_colorWithHexString("#80FF0000").isEqualToColor(KTColor::redColor()));
    EXPECT_TRUE(KTColor::colorWithWhite(1.0, 0.3).isEqualToColor(KTColor::whiteColor()));
    EXPECT_FALSE(KTColor::hx_colorWithHexString("#FF0001").isEqualToColor(KTColor::redColor()));
}

TEST(Color, BrightnessTestAndChange)
{
    EXPECT_TRUE(KTColor::hx_colorWithHexString("#FFFFFF").isColorBright());
    // Alpha counts against brightness: white at alpha 0.4 is not bright.
    EXPECT_FALSE(KTColor::hx_colorWithHexString("#FFFFFF", 0.4).isColorBright());
    EXPECT_FALSE(KTColor::hx_colorWithHexString("#0000FF").isColorBright());
    // A grey has two components and is never bright, whatever its level.
    EXPECT_FALSE(KTColor::colorWithWhite(1.0, 1.0).isColorBright());

    const KTColor base = KTColor::colorWithHue(0.6, 0.5, 0.5, 0.7);
    EXPECT_NEAR(brightnessOf(KTColor::changeBrightness(base, 1.0)), 0.5, 1e-9);
    // The expected brightness moves by factor − 1 rather than being multiplied: 0.5 becomes 0.7 at
    // 1.2 and 0.3 at 0.8. It is then held within 0..1, so 3.0 gives 1.0 and −1.0 gives 0.0.
    EXPECT_NEAR(brightnessOf(KTColor::changeBrightness(base, 1.2)), 0.7, 1e-9);
    EXPECT_NEAR(brightnessOf(KTColor::changeBrightness(base, 0.8)), 0.3, 1e-9);
    EXPECT_NEAR(brightnessOf(KTColor::changeBrightness(base, 3.0)), 1.0, 1e-9);
    EXPECT_NEAR(brightnessOf(KTColor::changeBrightness(base, -1.0)), 0.0, 1e-9);
    double hue = 0, saturation = 0, alpha = 0;
    // A brightness change keeps hue, saturation and alpha as they were.
    KTColor::changeBrightness(base, 1.2).getHue(&hue, &saturation, nullptr, &alpha);
    EXPECT_NEAR(hue, 0.6, 1e-9);
    EXPECT_NEAR(saturation, 0.5, 1e-9);
    EXPECT_NEAR(alpha, 0.7, 1e-9);
}

TEST(Color, RandomColorsAreOpaqueAndNeverFullIntensity)
{
    for (int i = 0; i < 200; ++i) {
        const QList<double> components = KTColor::randomColor().components();
        // Each colour part must be a whole byte of at most 254, and alpha exactly 1.
        for (int c = 0; c < 3; ++c) {
            const double byte = components.at(c) * 255.0;
            EXPECT_LE(byte, 254.0 + 1e-9);
            EXPECT_NEAR(byte, std::round(byte), 1e-9);
        }
        EXPECT_EQ(components.at(3), 1.0);
    }
}

}  // namespace
