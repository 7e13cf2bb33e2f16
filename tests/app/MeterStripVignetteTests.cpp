/*
 * Exercises the view-kit widgets offscreen. The level meter is driven tick by tick with a fixed
 * random source, then through its timer while shown and hidden. The scan progress bar's slide
 * animation is stepped by hand at set widths. The destination strip is given each mode to check
 * its label and meter. The vignette is rendered to an image and sampled at chosen pixels.
 */
#include "KTDestinationStripView.h"
#include "KTLabel.h"
#include "KTLevelMeterView.h"
#include "KTPalette.h"
#include "KTScanProgressView.h"
#include "KTVignetteView.h"
#include "TestSupport.h"
#include "ViewKitTestSupport.h"

#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using namespace viewkit::test;

TEST(LevelMeter, BarsStandOnTheBottomEdgeAndEaseTowardsTheirShapedTargets)
{
    KTLevelMeterView meter;
    // A constant random source makes every bar's target exact.
    meter.setRandomSource([] { return 1.0; });
    // Bars 3 px wide at a 5 px pitch, so the last of the eleven starts at 50 and ends at 53.
    EXPECT_EQ(meter.size(), QSize(53, 22));
    for (int i = 0; i < KTLevelMeterView::barCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(meter.barRect(i), QRectF(5 * i, 19, 3, 3)) << "idle: a 3 px stub";
        EXPECT_EQ(meter.barColor(i), QColor::fromRgbF(1, 1, 1, 0.16f));
    }

    meter.setLevel(1);
    meter.tick();
    // Bar 0 targets the full level, and each tick closes 45 % of the remaining gap: 0 → 0.45.
    EXPECT_NEAR(meter.barLevels()[0], 0.45, 1e-9) << "45 % of the way in one tick";
    // Bar 10's shaped target is 0.45 of the level (it settles at 9.9 = 0.45 × 22 px); one tick
    // closes 45 % of that, giving 0.2025.
    EXPECT_NEAR(meter.barLevels()[10], 0.45 * 0.45, 1e-9);
    // After 61 ticks the remaining fraction 0.55^61 is negligible, so the heights equal target ×
    // 22.
    for (int t = 0; t < 60; ++t)
        meter.tick();
    EXPECT_NEAR(meter.barRect(0).height(), 22, 0.01);
    EXPECT_NEAR(meter.barRect(10).height(), 9.9, 0.01);
    EXPECT_EQ(meter.barRect(0).bottom(), 22) << "bars grow up from the bottom edge";
    EXPECT_EQ(meter.barRect(10).bottom(), 22);
    // The first eight bars are fully opaque and the last three fade.
    const double alphas[] = {1, 1, 1, 1, 1, 1, 1, 1, 0.5, 0.35, 0.22};
    for (int i = 0; i < KTLevelMeterView::barCount; ++i)
        EXPECT_EQ(meter.barColor(i), KTPalette::withAlphaComponent(KTPalette::live(), alphas[i])) << i;

    meter.setRandomSource([] { return 0.25; });
    for (int t = 0; t < 60; ++t)
        meter.tick();
    // With a factor of 0.25, bar 0 settles at 5.5 px.
    EXPECT_NEAR(meter.barRect(0).height(), 22 * 0.25, 0.01) << "the random factor scales the target";
}

TEST(LevelMeter, RunsOneTimerOnlyWhileStartedAndVisibleAndStopCollapses)
{
    QWidget window;
    auto* meter = new KTLevelMeterView(&window);
    meter->setLevel(1);
    meter->start();
    EXPECT_TRUE(meter->isRunning());
    // start marks the meter running, but its timer runs only while the meter is visible.
    EXPECT_FALSE(meter->isTimerActive()) << "hidden: no timer runs";
    window.show();
    EXPECT_TRUE(meter->isTimerActive());
    // A second start keeps the one timer and adds none.
    meter->start();
    EXPECT_TRUE(meter->isTimerActive());
    ASSERT_TRUE(velmora::test::waitUntil([&] { return meter->barLevels()[0] > 0.1; })) << "the timer ticks";

    window.hide();
    // Hiding stops the timer while the meter stays running. Stop then collapses the bars to the 3
    // px stub.
    EXPECT_FALSE(meter->isTimerActive());
    window.show();
    meter->stop();
    EXPECT_FALSE(meter->isRunning());
    EXPECT_FALSE(meter->isTimerActive());
    EXPECT_EQ(meter->barRect(0).height(), 3);
    meter->stop();
    EXPECT_EQ(meter->barRect(0).height(), 3) << "stop without a timer only collapses";
}

TEST(ScanProgress, SlidesOnceItHasAWidthAndRestartsOnlyWhenTheWidthChanges)
{
    QWidget window;
    auto* progress = new KTScanProgressView(&window);
    // With zero width, startAnimation only records the wish; the slide begins on a later layout
    // that has a width.
    progress->resize(0, 3);
    progress->setWantsAnimation(true);
    progress->startAnimation();
    EXPECT_FALSE(progress->isAnimating()) << "no width, no slide";
    window.show();

    progress->resize(300, 3);
    ASSERT_TRUE(progress->isAnimating()) << "the next layout with a width starts it";
    QVariantAnimation* slide = progress->slideAnimation();
    EXPECT_EQ(slide->duration(), 1600);
    EXPECT_EQ(slide->loopCount(), -1);
    slide->setCurrentTime(0);
    // The fill is 90 px wide (30 % of 300) and starts entirely left of the track.
    EXPECT_EQ(progress->fillRect(), QRectF(-90, 0, 90, 3)) << "starts just left of the track";
    slide->setCurrentTime(800);
    // Halfway through the 1600 ms loop, x lies midway between -90 and 288 (96 % of 300): 99.
    EXPECT_NEAR(progress->fillRect().x(), (-90 + 288) / 2.0, 0.5);

    // Resizing to the same width plus a layout pass must keep the running animation and its time.
    progress->resize(300, 3);
    progress->updateGeometry();
    EXPECT_EQ(progress->slideAnimation(), slide) << "a layout pass at the same width keeps the slide going";
    EXPECT_EQ(slide->currentTime(), 800);
    progress->resize(400, 3);
    ASSERT_NE(progress->slideAnimation(), nullptr);
    // At 400 px the restarted slide ends at 384, again 96 % of the width.
    EXPECT_EQ(progress->slideAnimation()->endValue().toDouble(), 3.2 * 120) << "a new width restarts it to reach 96 %";

    window.hide();
    // Hiding pauses the slide rather than stopping it.
    EXPECT_EQ(progress->slideAnimation()->state(), QAbstractAnimation::Paused);
}

TEST(DestinationStrip, MeterLevelFollowsTheRateLogarithmically)
{
    const struct {
        std::int64_t perSecond;
        double level;
    } cases[] = {{-3, 0}, {0, 0}, {1, 0.1157}, {10, 0.4002}, {100, 0.7703}, {399, 1}, {100000, 1}};
    for (const auto& c : cases)
        EXPECT_NEAR(KTDestinationStripView::levelForMessagesPerSecond(c.perSecond), c.level, 0.0001) << c.perSecond;
}

TEST(DestinationStrip, ShowsThePortAndRunsTheMeterOnlyWhileMidiFlows)
{
    using Mode = KTDestinationStripView::Mode;
    KTDestinationStripView strip;
    EXPECT_EQ(strip.sectionLabel()->text(), QStringLiteral("MIDI DESTINATION"));
    EXPECT_EQ(strip.portValue()->text(), QString());
    EXPECT_EQ(strip.minimumHeight(), 62);
    EXPECT_EQ(strip.maximumHeight(), 62);

    const struct {
        const char* name;
        Mode mode;
        bool running;
    } cases[] = {
        {"transmitting", Mode::transmitting{QStringLiteral("Velmora Rezerud"), 120}, true},
        {"transmitting none", Mode::transmitting{QStringLiteral("Velmora Rezerud"), 0}, false},
        {"transmitting negative", Mode::transmitting{QStringLiteral("Velmora Rezerud"), -4}, false},
        {"idle", Mode::idle{QStringLiteral("Velmora Rezerud")}, false},
        {"open, not transmitting", Mode::openNotTransmitting{QStringLiteral("Velmora Rezerud"), QStringLiteral("no client")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a running meter, so the mode under test must switch it off where
        // expected and replace the port text.
        strip.apply(Mode::transmitting{QStringLiteral("Previous"), 50});
        strip.apply(c.mode);
        EXPECT_EQ(strip.portValue()->text(), QStringLiteral("Velmora Rezerud"));
        // Only transmitting with a positive rate runs the meter; a rate of zero or below stops it.
        EXPECT_EQ(strip.meter()->isRunning(), c.running);
        EXPECT_EQ(strip.meter()->level() > 0, c.running);
        EXPECT_EQ(strip.meter()->accentColor(), KTPalette::live());
    }
}

TEST(DestinationStrip, ModesCompareByCaseAndFields)
{
    using Mode = KTDestinationStripView::Mode;
    // Modes are equal only when the alternative and every field match: same port in another case
    // differs, as does the same case at another rate.
    EXPECT_EQ(Mode(Mode::idle{QStringLiteral("A")}), Mode(Mode::idle{QStringLiteral("A")}));
    EXPECT_NE(Mode(Mode::idle{QStringLiteral("A")}), Mode(Mode::idle{QStringLiteral("B")}));
    EXPECT_NE(Mode(Mode::idle{QStringLiteral("A")}), Mode(Mode::openNotTransmitting{QStringLiteral("A"), QString()}));
    EXPECT_NE(Mode(Mode::transmitting{QStringLiteral("A"), 1}), Mode(Mode::transmitting{QStringLiteral("A"), 2}));
}

TEST(Vignette, GlowsRedFromTheTopCentreAndIsBlackBelowTheEllipse)
{
    KTVignetteView vignette;
    vignette.resize(400, 300);
    QImage image = render(&vignette);
    EXPECT_TRUE(near(image.pixelColor(200, 0), KTPalette::vignetteTint(false), 1)) << image.pixelColor(200, 0).name().toStdString();
    // The ellipse reaches 300 px from the top centre, so the bottom-left corner lies beyond it and
    // is black.
    EXPECT_TRUE(near(image.pixelColor(0, 299), KTPalette::black(), 1)) << "the ellipse ends 300 px out; the corner is beyond";
    vignette.setIsDanger(true);
    image = render(&vignette);
    EXPECT_TRUE(near(image.pixelColor(200, 0), KTPalette::vignetteTint(true), 1));

    // A very shallow view keeps a floor of 0.15 × width on the glow's depth.
    KTVignetteView shallow;
    // The glow's depth is floored at 0.15 × 1000 = 150 px, so row 19 still lies inside the
    // ellipse.
    shallow.resize(1000, 20);
    image = render(&shallow);
    EXPECT_GT(image.pixelColor(500, 19).red(), 5) << "still inside the 150 px deep ellipse";
}

}  // namespace
