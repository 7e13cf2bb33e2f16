/*
 * Checks the palette's fixed colours, the fallback from the Metropolis fonts to the system font,
 * and that labels draw accents and descenders without cutting them. `inkRows` finds the first and
 * last image rows lighter than the window background. `freeInkHeight` draws a label's text
 * unclipped with `QTextLayout` to get a reference ink height. The label tests render labels and
 * components through `render()` and compare their ink rows with that reference at scales 1 and 2.
 * The font fallback test removes all application fonts, then registers the Metropolis fonts again
 * at its end, so later tests still find them.
 */
#include "KTButton.h"
#include "KTClientRow.h"
#include "KTDeviceRow.h"
#include "KTFonts.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "KTStatusPill.h"
#include "ViewKitTestSupport.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using namespace viewkit::test;

// The first and last rows of an image that hold ink lighter than the window background.
std::pair<int, int> inkRows(const QImage& image)
{
    // The threshold is the background's lightness plus 8, so only pixels clearly lighter than the
    // fill count as ink: a background of (19, 19, 19) has lightness 19, so ink must exceed 27.
    const int background = KTPalette::windowBackground().lightness();
    // Both stay -1 when no row holds ink, which callers check through `first >= 0`.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() > background + 8) {
                if (first < 0)
                    first = y;
                last = y;
                // One lighter pixel is enough to mark the row, so the rest of it is skipped.
                break;
            }
        }
    }
    return {first, last};
}

// The rows the text's ink covers when nothing cuts it: laid out on one line, as the label lays it
// out, on a canvas with room all round.
int freeInkHeight(const KTLabel& label, qreal scale)
{
    // The label's kern is applied as absolute letter spacing, so the canvas width below is
    // measured with the same spacing the label draws with.
    QFont font = label.textFont();
    if (label.kern())
        font.setLetterSpacing(QFont::AbsoluteSpacing, *label.kern());
    const QFontMetricsF metrics(font);
    // A 10 px margin on each side and three line spacings of height: with a line spacing of 16,
    // the canvas is 48 px high and the line starts at 16, leaving a full line above and below for
    // marks and descenders.
    const QSize size(int(metrics.horizontalAdvance(label.text())) + 20, int(metrics.lineSpacing()) * 3);
    // The pixel size is multiplied by the scale and the device pixel ratio is set, so drawing uses
    // logical coordinates while the rows counted are device rows, as in `render(label, scale)`.
    QImage canvas(size * scale, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(KTPalette::windowBackground());
    QTextLayout layout(label.text(), font);
    layout.beginLayout();
    // Only one line is created, so a wrapping label's text is measured here as if set on a single
    // line.
    QTextLine line = layout.createLine();
    line.setPosition(QPointF(10, int(metrics.lineSpacing())));
    layout.endLayout();
    QPainter painter(&canvas);
    painter.setPen(label.textColor());
    layout.draw(&painter, QPointF());
    painter.end();
    const auto [first, last] = inkRows(canvas);
    // The count includes both end rows: ink in rows 12 through 27 gives 16.
    return last - first + 1;
}

TEST(Palette, ColoursAreTheDesignedSrgbValues)
{
    // Each entry pairs a palette colour with its expected 8-bit channels and its alpha as a
    // fraction.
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
        // Alpha is compared within 0.002 because the stored alpha is quantised, so 0.28 cannot
        // come back exact.
        EXPECT_NEAR(c.color.alphaF(), c.alpha, 0.002);
    }
}

TEST(Palette, WithAlphaReplacesTheAlphaInsteadOfMultiplyingIt)
{
    // `dotIdle` has alpha 0.28; asking for 0.5 must give 0.5 rather than 0.14.
    const QColor half = KTPalette::withAlphaComponent(KTPalette::dotIdle(), 0.5);
    EXPECT_NEAR(half.alphaF(), 0.5, 0.002) << "0.28 × 0.5 would be a multiplied alpha";
    // `rgb()` returns the colour with full alpha, so this compares only the red, green and blue
    // channels.
    EXPECT_EQ(half.rgb(), KTPalette::dotIdle().rgb());
    // An invalid colour stays invalid rather than gaining an alpha.
    EXPECT_FALSE(KTPalette::withAlphaComponent(QColor(), 0.5).isValid());
}

TEST(Fonts, MetropolisWhenRegisteredElseTheSystemFontAtTheSamePixelSizeAndWeight)
{
    // The result is kept so the final check can compare a second registration with it.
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
    // Any pixel with lightness above 100 counts as drawn text.
    bool drewSomething = false;
    for (int y = 0; y < image.height() && !drewSomething; ++y)
        for (int x = 0; x < image.width() && !drewSomething; ++x)
            drewSomething = image.pixelColor(x, y).lightness() > 100;
    EXPECT_TRUE(drewSomething);
    EXPECT_GT(label->sizeHint().width(), 0);

    EXPECT_EQ(registerMetropolisFonts(), registered) << "registering again restores what was there";
}

TEST(Fonts, MonospacedTextIsDrawnInAFaceOfTheAskedWeight)
{
    const QFont font = monospacedSystemFont(13, QFont::Medium);
    const QFontInfo drawn(font);
    EXPECT_TRUE(drawn.fixedPitch());
    EXPECT_EQ(font.pixelSize(), 13);
    // The fixed-pitch and pixel-size checks run before the skip because any monospaced fallback
    // must pass them; only the family and weight checks need this font.
    if (!QFontDatabase::families().contains(QStringLiteral("JetBrains Mono")))
        GTEST_SKIP() << "fonts-jetbrains-mono is not installed (scripts/install-deps installs it)";
    EXPECT_EQ(drawn.family(), QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(drawn.weight(), QFont::Medium) << "the medium face, not the regular one standing in";
}

TEST(Labels, SingleLineCutsAtTheTailAndWrappingGrowsInHeight)
{
    std::unique_ptr<KTLabel> single(makeLabel(QStringLiteral("A diagnostic text much longer than its label"),
                                              metropolisFont(QFont::Medium, 13), KTPalette::textPrimary(), Qt::AlignLeft));
    // Half the hinted width forces elision: the shown text ends in U+2026, while `text()` keeps
    // the full string.
    single->resize(single->sizeHint().width() / 2, single->sizeHint().height());
    EXPECT_TRUE(single->displayedText().endsWith(QChar(0x2026))) << single->displayedText().toStdString();
    EXPECT_EQ(single->text(), QStringLiteral("A diagnostic text much longer than its label"));

    std::unique_ptr<KTLabel> wrapping(makeBodyLabel(QStringLiteral("Turn on Bluetooth in the system settings to scan for clients nearby.")));
    // 2000 px is wide enough for the sentence to sit on one line.
    const int oneLine = wrapping->heightForWidth(2000);
    const int narrow = wrapping->heightForWidth(120);
    EXPECT_GT(narrow, 2 * oneLine) << "several lines, each a line height plus the 2.5 px between lines";
    wrapping->setMaximumWidth(120);
    // The maximum width caps the wrapping width, so asking at 2000 gives the 120 px height.
    EXPECT_EQ(wrapping->heightForWidth(2000), narrow) << "a layout's wide cell still wraps at the maximum width";

    std::unique_ptr<KTLabel> kerned(makeLabel(QStringLiteral("IDLE"), metropolisFont(QFont::Bold, 11), KTPalette::live(), Qt::AlignLeft, 0.66));
    std::unique_ptr<KTLabel> plain(makeLabel(QStringLiteral("IDLE"), metropolisFont(QFont::Bold, 11), KTPalette::live(), Qt::AlignLeft));
    // A kern of 0.66 adds spacing between characters, so the hinted width grows.
    EXPECT_GT(kerned->sizeHint().width(), plain->sizeHint().width());
}

TEST(Labels, MarksAboveCapitalsAndDescendersAreDrawnWholeAtScales1And2)
{
    registerMetropolisFonts();
    const QFont medium13 = metropolisFont(QFont::Medium, 13);
    const struct {
        const char* name;
        std::function<KTLabel*()> make;
    } cases[] = {
        {"single line", [&] { return makeLabel(QStringLiteral("\u00C9\u00C5"), medium13, KTPalette::textPrimary(), Qt::AlignLeft); }},
        {"single line, name", [&] { return makeLabel(QStringLiteral("Zo\u00E9's iPad \u00C7"), medium13, KTPalette::textPrimary(), Qt::AlignLeft); }},
        {"pill text, kerned", [] {
             return makeLabel(QStringLiteral("\u00C9CRAN \u00C5"), metropolisFont(QFont::Bold, 11), KTPalette::live(), Qt::AlignLeft, 0.66);
         }},
        {"body, wrapping", [] { return makeBodyLabel(QStringLiteral("\u00C9\u00C5 Zo\u00E9's iPad")); }},
        {"title, wrapping", [] { return makeTitleLabel(QStringLiteral("Connecting to \u00C5sa's iPad")); }},
        {"mono", [] { return makeMonoLabel(QStringLiteral("\u00C9\u00C5 gjp"), KTPalette::textPrimary(), 13, QFont::Medium); }},
    };
    for (const auto& c : cases) {
        std::unique_ptr<KTLabel> label(c.make());
        label->resize(label->sizeHint());
        // The same label, sized once to its hint, is rendered at both scales.
        for (qreal scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale << ": " << label->displayedText().toStdString());
            const auto [first, last] = inkRows(render(label.get(), scale));
            ASSERT_GE(first, 0) << "nothing drawn";
            // Equal row counts mean the label's bounds cut no row of ink, either the accent above
            // or the descender below.
            EXPECT_EQ(last - first + 1, freeInkHeight(*label, scale))
                << "rows of ink cut at the label's edge (label " << label->height() << " px high)";
        }
    }
}

TEST(Labels, TextThatFitsItsLineKeepsTheLineHeight)
{
    registerMetropolisFonts();
    // Lower-case accents and descenders stay inside the one-em line: no label grows for them, so
    // the rows and panels keep their layout for the usual names.
    for (const QString& text : {QStringLiteral("Zo\u00E9's iPad"), QStringLiteral("Scanning"), QStringLiteral("Connect")}) {
        SCOPED_TRACE(text.toStdString());
        const QFont font = metropolisFont(QFont::Medium, 13);
        std::unique_ptr<KTLabel> label(makeLabel(text, font, KTPalette::textPrimary(), Qt::AlignLeft));
        // The hinted height is the line spacing rounded up, for example 15.6 → 16, so no label
        // grows for lower-case marks.
        EXPECT_EQ(label->sizeHint().height(), int(std::ceil(QFontMetricsF(font).lineSpacing())));
        // An empty `inkRoom` means no extra margin was reserved beyond the line.
        EXPECT_EQ(label->inkRoom(), QMargins());
    }
    std::unique_ptr<KTLabel> accented(makeLabel(QStringLiteral("\u00C9"), metropolisFont(QFont::Medium, 13), KTPalette::textPrimary(), Qt::AlignLeft));
    EXPECT_GT(accented->inkRoom().top(), 0);
    EXPECT_EQ(accented->inkRoom().top(), accented->inkRoom().bottom()) << "a single line keeps its baseline where a container centres it";
    std::unique_ptr<KTLabel> wrapping(makeBodyLabel(QStringLiteral("\u00C9")));
    EXPECT_GT(wrapping->inkRoom().top(), 0);
    EXPECT_EQ(wrapping->inkRoom().bottom(), 0) << "a wrapping label has room only where its ink needs it";
}

TEST(Labels, ComponentsHoldTheirAccentedLabelsWholeAndKeepTheirSize)
{
    registerMetropolisFonts();
    auto pill = std::make_unique<KTStatusPill>();
    pill->configure(QStringLiteral("\u00C9cran \u00C5"), KTPalette::live(), false);
    auto button = std::make_unique<KTButton>();
    button->setTitle(QStringLiteral("\u00C9\u00C5"));
    auto plainButton = std::make_unique<KTButton>();
    plainButton->setTitle(QStringLiteral("Connect"));
    auto deviceRow = std::make_unique<KTDeviceRow>(QStringLiteral("\u00C5sa's iPad"), QStringLiteral("\u00C9lodie"), true);
    auto clientRow = std::make_unique<KTClientRow>(QStringLiteral("\u00C5sa's iPad"), QStringLiteral("\u00C9lodie"), KTPalette::usbAccent());
    const struct {
        const char* name;
        QWidget* component;
        QList<KTLabel*> labels;
    } cases[] = {
        {"pill", pill.get(), {pill->label()}},
        {"button", button.get(), {button->label()}},
        {"device row", deviceRow.get(), {deviceRow->nameLabel(), deviceRow->subtitleLabel(), deviceRow->connectButton()->label()}},
        {"client row", clientRow.get(), {clientRow->nameLabel(), clientRow->metaLabel()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The width is at least 320 so rows have room for their labels. `render` also lays the
        // component out before the geometry is read.
        c.component->resize(std::max(c.component->sizeHint().width(), 320), c.component->sizeHint().height());
        render(c.component);
        for (KTLabel* label : c.labels) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_GE(label->height(), label->sizeHint().height());
            // The label's rectangle, mapped into component coordinates, must lie inside the
            // component, or the component's edge would cut it.
            EXPECT_TRUE(c.component->rect().contains(QRect(label->mapTo(c.component, QPoint()), label->size())))
                << "the label lies outside its component, which cuts it";
        }
    }
    EXPECT_EQ(button->sizeHint().height(), plainButton->sizeHint().height())
        << "the title's marks lie in the insets: the button keeps the height of its line and insets";
    // The pill keeps its fixed 22 px height even with accented capitals in its text.
    EXPECT_EQ(pill->height(), 22);
}

}  // namespace
