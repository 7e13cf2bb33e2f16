/*
 * Checks the card, status dot and status pill views offscreen. The card tests cover the top
 * highlight's rectangle and its clipping, and the glow underlay that a card places beside its
 * anchor in the anchor's parent, following the anchor's position, visibility and alpha. The dot
 * tests drive the pulse timeline by hand to read the opacity at known times, and check that hiding
 * pauses it. The pill tests check how configure tints its card, label and dot from one colour.
 */
#include "KTCardView.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "KTStatusDot.h"
#include "KTStatusPill.h"
#include "KTViewAlpha.h"
#include "ViewKitTestSupport.h"

#include <QTimeLine>

#include <gtest/gtest.h>

namespace {

using namespace viewkit::test;

TEST(CardView, HighlightLiesUnderTheTopBorderAndStaysInsideTheRoundedShape)
{
    KTCardView card;
    card.resize(200, 80);
    card.setShowsTopHighlight(true);
    // The highlight is a 1 px line at y = 1, inset 8 px from each side, so it is 200 - 2 × 8 = 184
    // wide.
    EXPECT_EQ(card.highlightRect(), QRectF(8, 1, 184, 1));

    const QImage image = render(&card);
    const QColor fill = overBackground(KTPalette::cardFill());
    // Expected highlight pixel: white at 4 % alpha blended over the card fill, which is itself
    // blended over the background.
    const QColor highlighted = over(QColor::fromRgbF(1, 1, 1, 0.04f), fill);
    EXPECT_TRUE(near(image.pixelColor(100, 1), highlighted, 1)) << image.pixelColor(100, 1).name().toStdString();
    // One row lower only the fill shows, so the line is exactly 1 px tall.
    EXPECT_TRUE(near(image.pixelColor(100, 2), fill, 1));
    // (8, 1) is the line's first pixel but lies outside the 16 px corner: the line is clipped there.
    EXPECT_LT(image.pixelColor(8, 1).red(), 26) << image.pixelColor(8, 1).name().toStdString();

    // At 12 px wide, the inset width 12 - 2 × 8 would be negative, so the width is held at 0.
    card.resize(12, 60);
    EXPECT_EQ(card.highlightRect().width(), 0) << "a card narrower than its corner radius";
}

TEST(CardView, GlowIsDrawnAroundItsAnchorAndFollowsItsPlaceVisibilityAndAlpha)
{
    QWidget parent;
    parent.resize(320, 240);
    auto* anchor = new QWidget(&parent);
    anchor->setGeometry(110, 80, 100, 80);
    // The card is the anchor's child and fills it, while its glow is drawn in a separate widget.
    auto* card = new KTCardView(anchor);
    card->setGeometry(anchor->rect());
    card->setGlowAnchor(anchor);
    card->setGlowColor(QColor(255, 0, 0));
    parent.show();

    // The underlay sits in the anchor's parent rather than in the anchor, so it can reach past the
    // anchor's edges. It must cover the anchor and be wider than it.
    QWidget* underlay = card->glowUnderlay();
    ASSERT_NE(underlay, nullptr);
    EXPECT_EQ(underlay->parentWidget(), &parent);
    EXPECT_TRUE(underlay->geometry().contains(anchor->geometry()));
    EXPECT_GT(underlay->geometry().width(), anchor->width());

    // Red channel 4 px left of the anchor at its vertical middle, taken from a fresh render on
    // each call.
    auto redBeside = [&] { return render(&parent).pixelColor(anchor->x() - 4, anchor->y() + 40).red(); };
    const int glowing = redBeside();
    EXPECT_GT(glowing, 80) << "the glow shows just outside the card";
    EXPECT_TRUE(near(render(&parent).pixelColor(anchor->x() + 50, anchor->y() + 40), overBackground(KTPalette::cardFill()), 1))
        << "and never inside it";

    // Alpha set on the anchor must carry over to the underlay, although the underlay is the
    // anchor's sibling.
    KTViewAlpha::setAlphaValue(anchor, 0.3);
    const int dimmed = redBeside();
    EXPECT_LT(dimmed, glowing - 30) << "a dimmed panel dims its glow too";
    KTViewAlpha::setAlphaValue(anchor, 1.0);

    // The underlay follows each of these in turn: a move, a hide, and the glow colour being
    // cleared.
    anchor->move(40, 40);
    EXPECT_TRUE(underlay->geometry().contains(anchor->geometry()));
    anchor->hide();
    EXPECT_FALSE(underlay->isVisibleTo(&parent));
    anchor->show();
    // Clearing the colour hides the underlay while the anchor stays visible, and the red beside
    // the card drops below 30.
    card->setGlowColor(std::nullopt);
    EXPECT_FALSE(underlay->isVisibleTo(&parent));
    EXPECT_LT(redBeside(), 30);
}

TEST(StatusDot, PulseRunsOnceKeepsItsPeriodAndEndsFullyOpaque)
{
    QWidget window;
    auto* dot = new KTStatusDot(7, &window);
    window.show();
    EXPECT_EQ(dot->sizeHint(), QSize(7, 7));
    EXPECT_EQ(dot->color(), KTPalette::dotIdle());

    // A period of 1.1 s gives a 1100 ms cycle, which the time points below divide.
    dot->setPulsing(true, 1.1);
    QTimeLine* pulse = dot->pulseTimeLine();
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->state(), QTimeLine::Running);
    EXPECT_GE(pulse->updateInterval(), 40) << "a slow pulse draws at 25 frames a second, not the animations' 60";
    // Repeated calls while pulsing, even with a new period, must reuse the running timeline and
    // keep its period.
    dot->setPulsing(true, 1.1);
    dot->setPulsing(true, 2.0);
    EXPECT_EQ(dot->pulseTimeLine(), pulse) << "one pulse, never a second";
    EXPECT_DOUBLE_EQ(dot->pulsePeriod(), 1.1) << "a running pulse keeps its period";

    // 550 ms is half of 1100, the point where the opacity has fallen from 1 to its lowest value,
    // 0.35.
    pulse->setCurrentTime(550);
    EXPECT_NEAR(dot->opacity(), 0.35, 0.01) << "half a period: the faintest point";
    // 275 ms is a quarter of the cycle: (1 + 0.35) / 2 = 0.675, the midpoint of the eased fall.
    pulse->setCurrentTime(275);
    EXPECT_NEAR(dot->opacity(), 0.675, 0.01) << "a quarter: half way down, eased";

    // Hiding the window pauses the timeline, and showing it resumes the timeline.
    window.hide();
    EXPECT_EQ(pulse->state(), QTimeLine::Paused) << "no animation runs while hidden";
    window.show();
    EXPECT_EQ(pulse->state(), QTimeLine::Running);

    pulse->setCurrentTime(550);
    // Stopping at the faintest point restores full opacity at once.
    dot->setPulsing(false, 1.1);
    EXPECT_FALSE(dot->isPulsing());
    EXPECT_DOUBLE_EQ(dot->opacity(), 1.0);
    // Because the pulse was stopped first, the new 2.0 s period is taken, unlike the same call
    // made while running.
    dot->setPulsing(true, 2.0);
    EXPECT_DOUBLE_EQ(dot->pulsePeriod(), 2.0) << "off and on again takes the new period";
}

TEST(StatusPill, ShowsItsStateTintedAndUpperCased)
{
    KTStatusPill pill;
    // Before configure the pill has no text, the untinted idle colours and a fixed height of 22.
    EXPECT_EQ(pill.label()->text(), QString());
    EXPECT_EQ(pill.dot()->color(), KTPalette::dotIdle());
    EXPECT_EQ(pill.card()->fillColor(), KTPalette::cardFill());
    EXPECT_EQ(pill.card()->borderColor(), KTPalette::cardBorder());
    EXPECT_EQ(pill.dot()->diameter(), 6);
    EXPECT_EQ(pill.minimumHeight(), 22);
    EXPECT_EQ(pill.maximumHeight(), 22);

    // One colour tints everything: the upper-cased text, the card fill at alpha 0.18, the border
    // at 0.55, and the dot, which pulses with a 1.4 s period.
    pill.configure(QStringLiteral("Attention"), KTPalette::warning(), true);
    EXPECT_EQ(pill.label()->text(), QStringLiteral("ATTENTION"));
    EXPECT_EQ(pill.label()->textColor(), KTPalette::warning());
    EXPECT_EQ(pill.label()->kern(), 0.66);
    EXPECT_EQ(pill.card()->fillColor(), KTPalette::withAlphaComponent(KTPalette::warning(), 0.18));
    EXPECT_EQ(pill.card()->borderColor(), KTPalette::withAlphaComponent(KTPalette::warning(), 0.55));
    EXPECT_EQ(pill.card()->borderWidth(), 1);
    EXPECT_EQ(pill.dot()->color(), KTPalette::warning());
    EXPECT_DOUBLE_EQ(pill.dot()->pulsePeriod(), 1.4);

    // With an empty title and no pulse, the dot must still be laid out and drawn.
    pill.configure(QString(), KTPalette::live(), false);
    EXPECT_FALSE(pill.dot()->isPulsing());
    pill.resize(pill.sizeHint());
    const QImage image = render(&pill);
    const QPoint dotCentre = pill.dot()->geometry().center();
    // Sampled at the dot's centre, within 3 per channel.
    EXPECT_TRUE(near(image.pixelColor(dotCentre), KTPalette::live(), 3)) << "an empty pill still shows its dot";
}

}  // namespace
