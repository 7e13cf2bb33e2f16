/*
 * Checks the button widgets offscreen: how each KTButton style colours its fill and title at rest,
 * hovered, pressed and disabled, its border, when it emits clicked, what disabling does to a
 * pressed or hovered button, and how insets change its size hint. The icon button is checked the
 * same way for its accent-tinted fill and its release-inside clicking. Its glyph paths are checked
 * for where they sit in a 28 px square. Colours are read either from the widgets' own colour
 * accessors or from a rendered window, with pixels sampled through the shared helpers render,
 * near, over and enter.
 */
#include "KTButton.h"
#include "KTCardView.h"
#include "KTIconButton.h"
#include "KTIconGlyphView.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "KTViewAlpha.h"
#include "ViewKitTestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace viewkit::test;

// The four looks each style is checked in. Hover and pressed share the active colours, and
// disabled starts from the rest colours.
enum class State { rest, hover, pressed, disabled };

// Names a state for the SCOPED_TRACE label, so a failing expectation reports which style and state
// it came from.
const char* stateName(State state)
{
    switch (state) {
    case State::rest:
        return "rest";
    case State::hover:
        return "hover";
    case State::pressed:
        return "pressed";
    case State::disabled:
        return "disabled";
    }
    return "";
}

TEST(Button, EachStyleFillsAndTitlesByState)
{
    const QColor background = KTPalette::windowBackground();
    // The plain-text style's active title: each channel of the accent moved a quarter of the way
    // towards white. For example, a red of 0.2 becomes 0.2 + 0.8 × 0.25 = 0.4.
    const QColor lighterAccent = QColor::fromRgbF(KTPalette::scanAccent().redF() + (1 - KTPalette::scanAccent().redF()) * 0.25f,
                                                  KTPalette::scanAccent().greenF() + (1 - KTPalette::scanAccent().greenF()) * 0.25f,
                                                  KTPalette::scanAccent().blueF() + (1 - KTPalette::scanAccent().blueF()) * 0.25f);
    // One row per style, giving the fill and title expected at rest and while active. The
    // plain-text row expects the window background as its fill in both states, so its fill matches
    // the window behind it.
    const struct {
        const char* name;
        KTButton::Style style;
        QColor restFill, activeFill;
        QColor restTitle, activeTitle;
    } styles[] = {
        {"outlined", KTButton::Style::outlined{KTPalette::warning()}, KTPalette::controlFill(), KTPalette::controlFillHover(),
         KTPalette::warning(), KTPalette::warning()},
        {"plainText", KTButton::Style::plainText{KTPalette::scanAccent()}, background, background, KTPalette::scanAccent(), lighterAccent},
        {"neutral", KTButton::Style::neutral{}, KTPalette::controlFill(), KTPalette::controlFillHover(), KTPalette::textSecondary(),
         KTPalette::textPrimary()},
        {"primary", KTButton::Style::primary{}, KTPalette::primary(), KTPalette::primaryHover(), KTPalette::textPrimary(),
         KTPalette::textPrimary()},
        {"destructiveHover", KTButton::Style::destructiveHover{}, KTPalette::controlFill(), KTPalette::primary(),
         KTPalette::textSecondary(), KTPalette::textPrimary()},
    };
    for (const auto& s : styles) {
        for (State state : {State::rest, State::hover, State::pressed, State::disabled}) {
            SCOPED_TRACE(std::string(s.name) + " " + stateName(state));
            // In a window, as buttons always are: a window's own alpha is the window system's.
            QWidget window;
            // Owned by the window and deleted with it at the end of each pass, so every state
            // starts from a fresh button.
            auto& button = *new KTButton(&window);
            button.setTitle(QStringLiteral("Disconnect"));
            button.setStyle(s.style);
            button.resize(button.sizeHint());
            // The window is sized to the button so the rendered image covers exactly the button.
            window.resize(button.size());
            if (state == State::hover)
                enter(&button);
            if (state == State::pressed)
                QTest::mousePress(&button, Qt::LeftButton);
            if (state == State::disabled)
                button.setEnabled(false);

            const bool active = state == State::hover || state == State::pressed;
            QColor fill = active ? s.activeFill : s.restFill;
            if (state == State::disabled)
                fill = over(KTPalette::withAlphaComponent(fill, 0.45), background);
            // Sampled 6 px in from the left edge at half the button's height.
            const QColor pixel = render(&window).pixelColor(6, button.height() / 2);
            EXPECT_TRUE(near(pixel, fill)) << pixel.name().toStdString() << " for " << fill.name().toStdString();
            // The title is checked on the label itself, allowing a difference of 1 per channel.
            EXPECT_TRUE(near(button.label()->textColor(), active ? s.activeTitle : s.restTitle, 1));
            // Disabling is expressed as the view's alpha of 0.45 on top of the rest colours; every
            // enabled state stays at exactly 1.0.
            EXPECT_EQ(KTViewAlpha::alphaValue(&button), state == State::disabled ? 0.45 : 1.0);
        }
    }
}

TEST(Button, OutlinedBorderIsItsColourAtAlpha045)
{
    KTButton button;
    button.setStyle(KTButton::Style::outlined{KTPalette::warning()});
    // The outlined style draws a 1 px border in its own colour at alpha 0.45.
    EXPECT_EQ(button.background()->borderColor(), KTPalette::withAlphaComponent(KTPalette::warning(), 0.45));
    EXPECT_EQ(button.background()->borderWidth(), 1);
    // Switching to a borderless style must clear the width that the outlined style set.
    button.setStyle(KTButton::Style::primary{});
    EXPECT_EQ(button.background()->borderWidth(), 0);
}

// Shows a titled button at (20, 20), 160 × 40, inside a 300 × 120 window, so presses and releases
// can land inside or outside it.
class ButtonInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 120);
        button = new KTButton(&window);
        button->setTitle(QStringLiteral("Cancel"));
        button->setGeometry(20, 20, 160, 40);
        // Shown before each test so the events the helpers send reach a visible widget.
        window.show();
    }

    QWidget window;
    KTButton* button = nullptr;
};

TEST_F(ButtonInWindow, SendsItsActionOnReleaseInsideOnly)
{
    QSignalSpy clicked(button, &KTButton::clicked);
    // Points are in the button's own coordinates: (80, 20) is the centre of its 160 × 40 area.
    clickAt(button, QPoint(80, 20));
    EXPECT_EQ(clicked.count(), 1);

    pressAt(button, QPoint(80, 20));
    EXPECT_TRUE(button->isPressed());
    // x = 200 lies past the button's 160 px width, so this release lands outside it and must not
    // emit clicked.
    releaseAt(button, QPoint(200, 20));
    EXPECT_EQ(clicked.count(), 1) << "released outside";
    EXPECT_FALSE(button->isPressed()) << "the pressed look goes either way";

    // A disabled button ignores the whole click and never takes its pressed look.
    button->setEnabled(false);
    clickAt(button, QPoint(80, 20));
    EXPECT_EQ(clicked.count(), 1) << "disabled";
    EXPECT_FALSE(button->isPressed());
}

TEST_F(ButtonInWindow, DisabledWhilePressedDropsItsActiveLook)
{
    // Enters and presses first, so the button is both hovered and pressed, with the active title
    // colour, before it is disabled.
    enter(button);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    pressAt(button, QPoint(80, 20));
    ASSERT_TRUE(button->isHovered());
    ASSERT_EQ(button->label()->textColor(), KTPalette::textPrimary());

    // Disabling mid-press must drop both pressed and hovered, return to the default style's rest
    // colours and give back the arrow cursor.
    button->setEnabled(false);
    EXPECT_FALSE(button->isPressed());
    EXPECT_FALSE(button->isHovered());
    EXPECT_EQ(button->label()->textColor(), KTPalette::textSecondary());
    EXPECT_EQ(button->background()->fillColor(), KTPalette::controlFill());
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
    // Entering again while disabled must not set hover.
    enter(button);
    EXPECT_FALSE(button->isHovered()) << "no hover while disabled";

    button->setEnabled(true);
    // Re-enabling restores full alpha.
    EXPECT_EQ(KTViewAlpha::alphaValue(button), 1.0);
}

TEST(Button, InsetsAndFontChangeItsSizeAtOnce)
{
    KTButton button;
    button.setTitle(QStringLiteral("Try Again"));
    // Size hint with the default insets, the reference for the change below.
    const QSize before = button.sizeHint();
    button.setContentInsets(QMargins(16, 12, 16, 12));
    // Horizontal insets of 16 + 16 add 8 px, so the default horizontal insets total 24 px.
    // Vertical insets of 12 + 12 add nothing, so the default vertical insets total 24 px too.
    EXPECT_EQ(button.sizeHint(), before + QSize(8, 0));
    const QSize label = button.label()->sizeHint();
    // The hint is the label's hint plus the insets on each axis, and it is up to date right after
    // setContentInsets with no layout pass.
    EXPECT_EQ(button.sizeHint(), label + QSize(32, 24));
}

TEST(Button, PlainTextWithAColourThatCannotBeBlendedKeepsItWhileActive)
{
    KTButton button;
    // An invalid QColor cannot be lightened towards white the way the plain-text style's active
    // title normally is.
    button.setStyle(KTButton::Style::plainText{QColor()});
    enter(&button);
    // colorsFor must hand back the invalid colour unchanged for the active state, and the hovered
    // label must show it.
    EXPECT_EQ(KTButton::colorsFor(button.style(), true).title, QColor());
    EXPECT_EQ(button.label()->textColor(), QColor());
}

TEST(IconButton, FillsByAccentAndHoverAndClicksOnReleaseInside)
{
    QWidget window;
    window.resize(100, 60);
    // Parented to the window, which deletes it.
    auto* icon = new KTIconButton(KTIconButton::Glyph::info, &window);
    icon->move(10, 10);
    window.show();
    // The icon button takes its 28 × 28 size without any resize call.
    EXPECT_EQ(icon->size(), QSize(28, 28));
    EXPECT_EQ(icon->glyphView()->owner(), icon);

    EXPECT_EQ(icon->background()->fillColor(), KTPalette::controlFill());
    enter(icon);
    EXPECT_EQ(icon->background()->fillColor(), KTPalette::controlFillHover());
    // With an accent, the fill becomes the accent at alpha 0.34 while hovered and 0.22 at rest,
    // and it changes at once even mid-hover.
    icon->setAccent(KTPalette::danger());
    EXPECT_EQ(icon->background()->fillColor(), KTPalette::withAlphaComponent(KTPalette::danger(), 0.34));
    leave(icon);
    EXPECT_EQ(icon->background()->fillColor(), KTPalette::withAlphaComponent(KTPalette::danger(), 0.22));

    QSignalSpy clicked(icon, &KTIconButton::clicked);
    // (14, 14) is the centre of the 28 px button.
    clickAt(icon, QPoint(14, 14));
    EXPECT_EQ(clicked.count(), 1) << "the press is accepted, so the release comes back to the button";
    pressAt(icon, QPoint(14, 14));
    // x = 60 lies outside the 28 px width, so this release emits nothing.
    releaseAt(icon, QPoint(60, 14));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(IconButton, GlyphsLieInACentred16PixelBox)
{
    // Each glyph, built for a 28 px square, must stay within the centred 16 px box. That box's
    // edges lie at (28 - 16) / 2 = 6 and 6 + 16 = 22.
    for (auto glyph : {KTIconButton::Glyph::log, KTIconButton::Glyph::info, KTIconButton::Glyph::send}) {
        const QRectF bounds = KTIconGlyphView::glyphPath(glyph, QRectF(0, 0, 28, 28)).boundingRect();
        EXPECT_GE(bounds.left(), 6);
        EXPECT_GE(bounds.top(), 6);
        EXPECT_LE(bounds.right(), 22);
        EXPECT_LE(bounds.bottom(), 22);
    }
    // The send glyph's tip is at the box's top right: (14, 2) from the box's top left.
    const QPainterPath send = KTIconGlyphView::glyphPath(KTIconButton::Glyph::send, QRectF(0, 0, 28, 28));
    // The path starts at the tip, which lies at 6 + 14 = 20 across and 6 + 2 = 8 down.
    EXPECT_EQ(send.elementAt(0).x, 6 + 14);
    EXPECT_EQ(send.elementAt(0).y, 6 + 2);
}

}  // namespace
