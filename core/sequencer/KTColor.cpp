/*
 * Builds colours from components, hue-saturation-brightness values and hexadecimal text, and
 * writes them back as six-digit hexadecimal text. Every factory passes its components through
 * unitComponent, so stored values stay within 0..1. The hexadecimal readers split off alpha and
 * widen short forms, then read byte pairs with a local scanner. Output rounds each component
 * through byteOf. Equality by text and the brightness test both read the stored red, green and
 * blue, which a grey fills with its level.
 */
#include "KTColor.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

// A NaN would pass through std::clamp unchanged, so non-finite values become 0 first.
double unitComponent(double value)
{
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

// Reads like a hexadecimal scanner: leading blanks skipped, an optional "0x", then as many
// hexadecimal digits as there are; a text with none reads 0. Two or so digits are all we ever read.
unsigned scanHex(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    // The prefix is skipped only when both of its characters are present, so a lone "0" still
    // reads as a digit.
    if (at + 1 < text.size() && text.at(at) == u'0' && (text.at(at + 1) == u'x' || text.at(at + 1) == u'X'))
        at += 2;
    const auto digitAt = [&text](qsizetype i) -> int {
        const char16_t c = text.at(i).unicode();
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    };
    unsigned value = 0;
    // Scanning stops at the first non-digit: "B6zz" reads 11 x 16 + 6 = 182.
    for (; at < text.size() && digitAt(at) >= 0; ++at) {
        // Saturates rather than wraps, as a scanner reports an overflow.
        value = value > 0x0FFFFFFFu ? 0xFFFFFFFFu : value * 16u + static_cast<unsigned>(digitAt(at));
    }
    return value;
}

QString withPound(const QString& text)
{
    return text.startsWith(u'#') ? text : QStringLiteral("#") + text;
}

// A component in 0..1 as a byte: times 255 in double precision, taken to single precision and
// rounded half away from zero, so text written from a colour reads back to the same text.
long byteOf(double component)
{
    // For example, 0.5 gives 127.5, which rounds to 128 (80 in hexadecimal).
    return std::lround(static_cast<float>(component * 255.0));
}

}  // namespace

KTColor KTColor::colorWithRed(double red, double green, double blue, double alpha)
{
    KTColor color;
    color.space_ = ColorSpace::RGB;
    color.red_ = unitComponent(red);
    color.green_ = unitComponent(green);
    color.blue_ = unitComponent(blue);
    color.alpha_ = unitComponent(alpha);
    return color;
}

KTColor KTColor::colorWithWhite(double white, double alpha)
{
    KTColor color;
    color.space_ = ColorSpace::Gray;
    color.red_ = color.green_ = color.blue_ = unitComponent(white);
    color.alpha_ = unitComponent(alpha);
    return color;
}

KTColor KTColor::colorWithHue(double hue, double saturation, double brightness, double alpha)
{
    const double h = unitComponent(hue);
    const double s = unitComponent(saturation);
    const double v = unitComponent(brightness);
    if (s == 0.0)
        return colorWithRed(v, v, v, alpha);
    // A hue of exactly 1 is taken as 0, so it falls in sector 0 (red) rather than a seventh
    // sector.
    const double sector = h >= 1.0 ? 0.0 : h * 6.0;
    const int index = static_cast<int>(std::floor(sector));
    const double fraction = sector - index;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * fraction);
    const double t = v * (1.0 - s * (1.0 - fraction));
    // Each sector fixes which channel holds v, p, and the rising t or falling q. For example, hue
    // 0.5, saturation 1 and brightness 1 give sector 3 with fraction 0, so p = 0, q = 1, and the
    // result is (0, 1, 1), cyan.
    switch (index) {
    case 0: return colorWithRed(v, t, p, alpha);
    case 1: return colorWithRed(q, v, p, alpha);
    case 2: return colorWithRed(p, v, t, alpha);
    case 3: return colorWithRed(p, q, v, alpha);
    case 4: return colorWithRed(t, p, v, alpha);
    default: return colorWithRed(v, p, q, alpha);
    }
}

KTColor KTColor::randomColor()
{
    auto* random = QRandomGenerator::global();
    // bounded(255) yields 0..254, so a component never reaches 1.0.
    const auto component = [random] { return random->bounded(255) / 255.0; };
    const double red = component();
    const double green = component();
    const double blue = component();
    return colorWithRed(red, green, blue, 1.0);
}

KTColor KTColor::hx_colorWithHexString(const QString& hexString)
{
    // An empty string becomes "#", which the two-argument reader turns into opaque white.
    const QString text = hexString.isEmpty() ? QStringLiteral("#") : withPound(hexString);
    if (text.size() != 5 && text.size() != 9)
        return hx_colorWithHexString(text, 1.0);
    // For example, "#8F00" has five characters, so alpha is the single digit "8", doubled to "88"
    // = 136, giving 136/255. The rest, "#F00", is read as red.
    const qsizetype alphaDigits = text.size() == 5 ? 1 : 2;
    QString alphaText = text.mid(1, alphaDigits);
    if (alphaDigits == 1)
        alphaText += alphaText;
    const double alpha = scanHex(alphaText) / 255.0;
    return hx_colorWithHexString(QStringLiteral("#") + text.mid(1 + alphaDigits), alpha);
}

KTColor KTColor::hx_colorWithHexString(const QString& hexString, double alpha)
{
    if (hexString.isEmpty())
        return hx_colorWith8BitRed(255, 255, 255, 1.0);
    QString text = withPound(hexString);
    // In the short form each digit is doubled: "#F0A" becomes "#FF00AA".
    if (text.size() == 4) {
        QString wide = QStringLiteral("#");
        for (qsizetype i = 1; i < 4; ++i)
            wide += QString(2, text.at(i));
        text = wide;
    }
    if (text.size() != 7)
        return hx_colorWith8BitRed(255, 255, 255, 1.0);
    // Reading "B6" as "0xB6" gives 182; digits that are not hexadecimal, as in "#ZZ0000", read 0.
    const auto pair = [&text](qsizetype at) { return static_cast<int>(scanHex(QStringLiteral("0x") + text.mid(at, 2))); };
    return hx_colorWith8BitRed(pair(1), pair(3), pair(5), alpha);
}

KTColor KTColor::hx_colorWith8BitRed(int red, int green, int blue)
{
    return hx_colorWith8BitRed(red, green, blue, 1.0);
}

KTColor KTColor::hx_colorWith8BitRed(int red, int green, int blue, double alpha)
{
    return colorWithRed(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

KTColor KTColor::changeBrightness(const KTColor& color, double amount)
{
    double hue = 0, saturation = 0, brightness = 0, alpha = 0;
    color.getHue(&hue, &saturation, &brightness, &alpha);
    // For example, brightness 0.6 with amount 0.8 gives 0.4. The negated test below also sends a
    // NaN to 0.
    double changed = std::min(brightness + amount - 1.0, 1.0);
    if (!(changed > 0.0))
        changed = 0.0;
    return colorWithHue(hue, saturation, changed, alpha);
}

QString KTColor::hxValue() const
{
    // Each byte is written as two lower-case hexadecimal digits with a leading zero, then
    // upper-cased, so 10 becomes "0A".
    return QStringLiteral("#%1%2%3")
        .arg(byteOf(red_), 2, 16, QLatin1Char('0'))
        .arg(byteOf(green_), 2, 16, QLatin1Char('0'))
        .arg(byteOf(blue_), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString KTColor::hxValueNoPound() const
{
    return hxValue().remove(u'#');
}

bool KTColor::isColorBright() const
{
    // Greys fail here by their component count, and translucent colours by their alpha.
    if (numberOfComponents() < 4 || alpha_ < 0.5)
        return false;
    // The weights 299, 587 and 114 sum to 1000, so pure white scores exactly 1 and pure green
    // 0.587.
    return (299.0 * red_ + 587.0 * green_ + 114.0 * blue_) / 1000.0 >= 0.5;
}

QList<double> KTColor::components() const
{
    // A grey keeps its level in red_, so that field alone stands for white.
    if (space_ == ColorSpace::Gray)
        return {red_, alpha_};
    return {red_, green_, blue_, alpha_};
}

void KTColor::getHue(double* hue, double* saturation, double* brightness, double* alpha) const
{
    const double maximum = std::max({red_, green_, blue_});
    const double minimum = std::min({red_, green_, blue_});
    const double delta = maximum - minimum;
    double h = 0.0;
    if (delta > 0.0) {
        // The hue comes from whichever channel is largest. For example, red 1, green 0.5 and blue
        // 0 give (0.5 - 0) / 1 = 0.5, which divided by 6 is about 0.083, with saturation 1 and
        // brightness 1.
        if (maximum == red_)
            h = (green_ - blue_) / delta;
        else if (maximum == green_)
            h = 2.0 + (blue_ - red_) / delta;
        else
            h = 4.0 + (red_ - green_) / delta;
        h /= 6.0;
        // A red-dominant colour with more blue than green gives a negative fraction, which is
        // wrapped into 0..1 here.
        if (h < 0.0)
            h += 1.0;
    }
    if (hue)
        *hue = h;
    if (saturation)
        *saturation = maximum > 0.0 ? delta / maximum : 0.0;
    if (brightness)
        *brightness = maximum;
    if (alpha)
        *alpha = alpha_;
}
