/*
 * Checks the VXConvenience free functions on plain QWidgets and on NSViewWithLayer. The tests
 * cover frame getters and setters, the layer properties (corner radius, masking, stroke) and the
 * attached values and tag search. The layer tests also read grab() pixels to see how the border is
 * drawn and how the child is clipped. Each test owns its top widget on the stack and parents every
 * other widget to it, so Qt deletes the children with it.
 */
#include "NSViewWithLayer.h"
#include "VXConvenience.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace VXConvenience;

namespace {

// The new widget is owned by parent, which deletes it when it is destroyed.
QWidget* child(QWidget* parent, QRect geometry)
{
    auto* widget = new QWidget(parent);
    widget->setGeometry(geometry);
    return widget;
}

// From geometry (10, 20, 30, 40): right is 10 + 30 = 40, bottom is 20 + 40 = 60, and the centre is
// (10 + 15, 20 + 20) = (25, 40).
TEST(ViewHelpers, FrameGettersReadEdgesCentreAndSize)
{
    QWidget parent;
    QWidget* view = child(&parent, QRect(10, 20, 30, 40));
    EXPECT_EQ(vxLeft(view), 10);
    EXPECT_EQ(vxTop(view), 20);
    EXPECT_EQ(vxRight(view), 40);
    EXPECT_EQ(vxBottom(view), 60) << "bottom is y + height, not the last pixel row";
    EXPECT_EQ(vxWidth(view), 30);
    EXPECT_EQ(vxHeight(view), 40);
    EXPECT_EQ(vxCenter(view), (VXPoint{25, 40}));
    EXPECT_EQ(vxCenterX(view), 25);
    EXPECT_EQ(vxCenterY(view), 40);
    EXPECT_EQ(vxSize(view), (VXSize{30, 40}));
}

// Position setters move the view and keep its size: bottom 100 puts the top at 100 - 40 = 60,
// right 100 puts the left at 70, centre x 50 puts the left at 35, and centre (0, 0) gives (-15,
// -20). Setting the left to 4.6 lands on 5, so fractions are rounded to the nearest pixel, not
// truncated.
TEST(ViewHelpers, FrameSettersMoveOrResizeAsTold)
{
    const struct {
        const char* name;
        std::function<void(QWidget*)> set;
        QRect expected;
    } cases[] = {
        {"top", [](QWidget* v) { setVxTop(v, 5); }, QRect(10, 5, 30, 40)},
        {"left", [](QWidget* v) { setVxLeft(v, 5); }, QRect(5, 20, 30, 40)},
        {"bottom", [](QWidget* v) { setVxBottom(v, 100); }, QRect(10, 60, 30, 40)},
        {"right", [](QWidget* v) { setVxRight(v, 100); }, QRect(70, 20, 30, 40)},
        {"width", [](QWidget* v) { setVxWidth(v, 12); }, QRect(10, 20, 12, 40)},
        {"height", [](QWidget* v) { setVxHeight(v, 12); }, QRect(10, 20, 30, 12)},
        {"centre x", [](QWidget* v) { setVxCenterX(v, 50); }, QRect(35, 20, 30, 40)},
        {"centre y", [](QWidget* v) { setVxCenterY(v, 50); }, QRect(10, 30, 30, 40)},
        {"centre", [](QWidget* v) { setVxCenter(v, {0, 0}); }, QRect(-15, -20, 30, 40)},
        {"size", [](QWidget* v) { setVxSize(v, {7, 9}); }, QRect(10, 20, 7, 9)},
        {"rounded", [](QWidget* v) { setVxLeft(v, 4.6); }, QRect(5, 20, 30, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh parent and view for each case, so no case sees what an earlier one set.
        QWidget parent;
        QWidget* view = child(&parent, QRect(10, 20, 30, 40));
        c.set(view);
        EXPECT_EQ(view->geometry(), c.expected);
    }
}

// On a plain QWidget the layer setters have no effect: the getters keep returning 0, false,
// nullopt and 0.
TEST(ViewHelpers, LayerPropertiesNeedALayer)
{
    QWidget plain;
    setVxCornerRadius(&plain, 8);
    setVxMasksToBounds(&plain, true);
    setVxStrokeColor(&plain, Qt::red);
    setVxStrokeWidth(&plain, 2);
    EXPECT_EQ(vxCornerRadius(&plain), 0);
    EXPECT_FALSE(vxMasksToBounds(&plain));
    EXPECT_EQ(vxStrokeColor(&plain), std::nullopt);
    EXPECT_EQ(vxStrokeWidth(&plain), 0);

    NSViewWithLayer layered;
    // A fresh layered view already reports a black stroke colour.
    EXPECT_EQ(vxStrokeColor(&layered), std::optional<QColor>(Qt::black));
    setVxCornerRadius(&layered, 8);
    setVxMasksToBounds(&layered, true);
    setVxStrokeColor(&layered, Qt::red);
    setVxStrokeWidth(&layered, 2);
    EXPECT_EQ(vxCornerRadius(&layered), 8);
    EXPECT_TRUE(vxMasksToBounds(&layered));
    EXPECT_EQ(vxStrokeColor(&layered), std::optional<QColor>(Qt::red));
    EXPECT_EQ(vxStrokeWidth(&layered), 2);
    // An invalid QColor clears the stroke, so the getter reports no colour again.
    setVxStrokeColor(&layered, QColor());
    EXPECT_EQ(vxStrokeColor(&layered), std::nullopt);
}

// The view is 100x60 with a 4 px red stroke and a radius of 20. Pixels one in from the top, left
// and right edges are red and the middle is not. (1, 1) lies outside the corner's arc, so it is
// not red.
TEST(ViewHelpers, LayerDrawsItsBorderInsideRoundedCorners)
{
    NSViewWithLayer view;
    view.resize(100, 60);
    setVxStrokeColor(&view, Qt::red);
    setVxStrokeWidth(&view, 4);
    setVxCornerRadius(&view, 20);
    const QImage image = view.grab().toImage();
    const QRgb red = QColor(Qt::red).rgb();
    EXPECT_EQ(image.pixel(50, 1), red) << "top edge";
    EXPECT_EQ(image.pixel(1, 30), red) << "left edge";
    EXPECT_EQ(image.pixel(98, 30), red) << "right edge";
    EXPECT_NE(image.pixel(50, 30), red) << "inside is not the border";
    EXPECT_NE(image.pixel(1, 1), red) << "the corner is rounded off";

    // A width of 0 draws no border even though the colour is still set.
    setVxStrokeWidth(&view, 0);
    EXPECT_NE(view.grab().toImage().pixel(50, 1), red);
}

// With autoFillBackground the widget paints its palette's Window colour, so it shows up solid in a
// grab.
void fill(QWidget* widget, QColor color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

// With a radius of 30 on a 100x100 view, (1, 1) lies outside the arc. It shows the green window
// only while masking is on. (50, 1), the middle of the top edge, stays blue either way.
TEST(ViewHelpers, MaskingToBoundsClipsToTheRoundedShape)
{
    // The layered view sits on a green window and holds a blue child that fills it.
    QWidget window;
    window.resize(220, 120);
    fill(&window, Qt::green);
    auto* view = new NSViewWithLayer(&window);
    view->setGeometry(0, 0, 100, 100);
    auto* content = new QWidget(view);
    content->setGeometry(0, 0, 100, 100);
    fill(content, Qt::blue);
    const QRgb blue = QColor(Qt::blue).rgb();
    const QRgb green = QColor(Qt::green).rgb();

    setVxCornerRadius(view, 30);
    EXPECT_EQ(window.grab().toImage().pixel(1, 1), blue) << "no masking: the child fills the corner";
    setVxMasksToBounds(view, true);
    const QImage masked = window.grab().toImage();
    EXPECT_EQ(masked.pixel(1, 1), green);
    EXPECT_EQ(masked.pixel(50, 50), blue);
    EXPECT_EQ(masked.pixel(50, 1), blue);
    // The mask follows the size.
    view->resize(200, 100);
    content->resize(200, 100);
    // (198, 1) is in the corner of the new 200-wide frame, so green there means the mask was
    // rebuilt for the new size.
    EXPECT_EQ(window.grab().toImage().pixel(198, 1), green);
    EXPECT_EQ(window.grab().toImage().pixel(150, 50), blue);
    setVxMasksToBounds(view, false);
    EXPECT_EQ(window.grab().toImage().pixel(1, 1), blue);
}

// The defaults are no info string, animation order 0 and tag 0. Passing nullopt clears the info
// string.
TEST(ViewHelpers, AttachedValuesAndTagSearch)
{
    QWidget root;
    EXPECT_EQ(vxMoreInfoString(&root), std::nullopt);
    EXPECT_EQ(ktAnimationOrder(&root), 0u);
    EXPECT_EQ(vxTag(&root), 0u);
    setVxMoreInfoString(&root, QString("details"));
    setKtAnimationOrder(&root, 3);
    EXPECT_EQ(vxMoreInfoString(&root), std::optional<QString>("details"));
    EXPECT_EQ(ktAnimationOrder(&root), 3u);
    setVxMoreInfoString(&root, std::nullopt);
    EXPECT_EQ(vxMoreInfoString(&root), std::nullopt);

    // root ── a(5) ── a1(7)
    //      └─ b(7) ── b1(9)
    //      └─ window(9), a separate window
    QWidget* a = new QWidget(&root);
    QWidget* a1 = new QWidget(a);
    QWidget* b = new QWidget(&root);
    QWidget* b1 = new QWidget(b);
    QWidget* window = new QWidget(&root, Qt::Window);
    setVxTag(a, 5);
    setVxTag(a1, 7);
    setVxTag(b, 7);
    setVxTag(b1, 9);
    setVxTag(window, 9);
    // The largest uint64 value checks that tags keep their full width.
    setVxTag(&root, std::numeric_limits<std::uint64_t>::max());

    // The search includes the start view itself and then goes depth first in child order. So tag 7
    // finds a1 under a before it reaches b, and a search started at b finds b itself.
    EXPECT_EQ(viewWithVXTag(&root, std::numeric_limits<std::uint64_t>::max()), &root);
    EXPECT_EQ(viewWithVXTag(&root, 5), a);
    EXPECT_EQ(viewWithVXTag(&root, 7), a1) << "depth first: a's subtree before b";
    EXPECT_EQ(viewWithVXTag(&root, 9), b1);
    EXPECT_EQ(viewWithVXTag(&root, 4), nullptr);
    EXPECT_EQ(viewWithVXTag(b, 7), b);
    QWidget untagged;
    // An untagged view has tag 0, so searching it for 0 returns the view itself.
    EXPECT_EQ(viewWithVXTag(&untagged, 0), &untagged);
}

}  // namespace
