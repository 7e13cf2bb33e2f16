#include "KTFonts.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "ViewKitTestSupport.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

namespace {

using namespace viewkit::test;

TEST(Palette, ColoursAreTheDesignedSrgbValues)
{
    const struct {
        const char* name;
        QColor color;
        int red, green, blue;
        double alpha;
    } cases[] = {
        {"windowBackground", KTPalette::windowBackground(), 19, 19, 19, 1},
        {"cardFill", KTPalette::cardFill(), 28, 28, 28, 1},
        {"controlFill", KTPalette::controlFill(), 42, 42, 42, 1},
        {"controlFillHover", KTPalette::controlFillHover(), 58, 58, 58, 1},
        {"primary", KTPalette::primary(), 168, 51, 61, 1},
        {"primaryHover", KTPalette::primaryHover(), 200, 61, 73, 1},
        {"live", KTPalette::live(), 94, 201, 140, 1},
        {"scanAccent", KTPalette::scanAccent(), 98, 205, 236, 1},
        {"bluetoothAccent", KTPalette::bluetoothAccent(), 63, 155, 245, 1},
        {"usbAccent", KTPalette::usbAccent(), 156, 91, 214, 1},
        {"warning", KTPalette::warning(), 236, 199, 58, 1},
        {"danger", KTPalette::danger(), 209, 51, 67, 1},
        {"dangerText", KTPalette::dangerText(), 233, 138, 145, 1},
        {"dotIdle", KTPalette::dotIdle(), 255, 255, 255, 0.28},
        {"textPrimary", KTPalette::textPrimary(), 255, 255, 255, 1},
        {"textSecondary", KTPalette::textSecondary(), 255, 255, 255, 0.72},
        {"textTertiary", KTPalette::textTertiary(), 255, 255, 255, 0.48},
        {"textFaint", KTPalette::textFaint(), 255, 255, 255, 0.28},
        {"textBody", KTPalette::textBody(), 255, 255, 255, 0.60},
        {"subtitle", KTPalette::subtitle(), 255, 255, 255, 0.40},
        {"divider", KTPalette::divider(), 255, 255, 255, 0.06},
        {"cardBorder", KTPalette::cardBorder(), 255, 255, 255, 0.07},
        {"dashBorder", KTPalette::dashBorder(), 255, 255, 255, 0.16},
        {"vignetteCenter", KTPalette::vignetteCenter(), 11, 4, 5, 1},
        {"black", KTPalette::black(), 0, 0, 0, 1},
        {"vignetteTint(false)", KTPalette::vignetteTint(false), 26, 7, 9, 1},
        {"vignetteTint(true)", KTPalette::vignetteTint(true), 42, 10, 13, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color.red(), c.red);
        EXPECT_EQ(c.color.green(), c.green);
        EXPECT_EQ(c.color.blue(), c.blue);
        EXPECT_NEAR(c.color.alphaF(), c.alpha, 0.002);
    }
}

TEST(Palette, WithAlphaReplacesTheAlphaInsteadOfMultiplyingIt)
{
    const QColor half = KTPalette::withAlphaComponent(KTPalette::dotIdle(), 0.5);
    EXPECT_NEAR(half.alphaF(), 0.5, 0.002) << "0.28 × 0.5 would be a multiplied alpha";
    EXPECT_EQ(half.rgb(), KTPalette::dotIdle().rgb());
    EXPECT_FALSE(KTPalette::withAlphaComponent(QColor(), 0.5).isValid());
}

TEST(Fonts, MetropolisWhenRegisteredElseTheSystemFontAtTheSamePixelSizeAndWeight)
{
    const bool registered = registerMetropolisFonts();
    if (registered) {
        for (QFont::Weight weight : {QFont::Bold, QFont::DemiBold, QFont::Medium}) {
            const QFont font = metropolisFont(weight, 13);
            EXPECT_EQ(font.family(), QStringLiteral("Metropolis"));
            EXPECT_EQ(font.pixelSize(), 13);
            EXPECT_EQ(font.weight(), weight);
        }
    }

    // The program without its fonts: every label still draws, in the system font.
    QFontDatabase::removeAllApplicationFonts();
    for (QFont::Weight weight : {QFont::Bold, QFont::DemiBold, QFont::Medium}) {
        const QFont font = metropolisFont(weight, 18);
        EXPECT_NE(font.family(), QStringLiteral("Metropolis"));
        EXPECT_EQ(font.pixelSize(), 18);
        EXPECT_EQ(font.weight(), weight);
    }
    std::unique_ptr<KTLabel> label(makeTitleLabel(QStringLiteral("Scanning")));
    label->resize(label->sizeHint());
    const QImage image = render(label.get());
    bool drewSomething = false;
    for (int y = 0; y < image.height() && !drewSomething; ++y)
        for (int x = 0; x < image.width() && !drewSomething; ++x)
            drewSomething = image.pixelColor(x, y).lightness() > 100;
    EXPECT_TRUE(drewSomething);
    EXPECT_GT(label->sizeHint().width(), 0);

    EXPECT_EQ(registerMetropolisFonts(), registered) << "registering again restores what was there";
}

TEST(Labels, SingleLineCutsAtTheTailAndWrappingGrowsInHeight)
{
    std::unique_ptr<KTLabel> single(makeLabel(QStringLiteral("A diagnostic text much longer than its label"),
                                              metropolisFont(QFont::Medium, 13), KTPalette::textPrimary(), Qt::AlignLeft));
    single->resize(single->sizeHint().width() / 2, single->sizeHint().height());
    EXPECT_TRUE(single->displayedText().endsWith(QChar(0x2026))) << single->displayedText().toStdString();
    EXPECT_EQ(single->text(), QStringLiteral("A diagnostic text much longer than its label"));

    std::unique_ptr<KTLabel> wrapping(makeBodyLabel(QStringLiteral("Turn on Bluetooth in the system settings to scan for clients nearby.")));
    const int oneLine = wrapping->heightForWidth(2000);
    const int narrow = wrapping->heightForWidth(120);
    EXPECT_GT(narrow, 2 * oneLine) << "several lines, each a line height plus the 2.5 px between lines";
    wrapping->setMaximumWidth(120);
    EXPECT_EQ(wrapping->heightForWidth(2000), narrow) << "a layout's wide cell still wraps at the maximum width";

    std::unique_ptr<KTLabel> kerned(makeLabel(QStringLiteral("IDLE"), metropolisFont(QFont::Bold, 11), KTPalette::live(), Qt::AlignLeft, 0.66));
    std::unique_ptr<KTLabel> plain(makeLabel(QStringLiteral("IDLE"), metropolisFont(QFont::Bold, 11), KTPalette::live(), Qt::AlignLeft));
    EXPECT_GT(kerned->sizeHint().width(), plain->sizeHint().width());
}

}  // namespace
