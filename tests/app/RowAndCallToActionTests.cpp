/*
 * Widget tests for the small views the transport panels are built from: device rows, client rows,
 * the diagnostic row with its copy button, and the dashed scan call-to-action. Each test builds a
 * view directly and reads its labels, buttons and colours through accessors. Where geometry
 * matters, the view is resized and shown so a layout runs. The diagnostic tests hand the row a
 * ManualScheduler, so the restore of the copy button's title can be stepped to the exact
 * millisecond instead of waiting on a real timer.
 */
#include "KTButton.h"
#include "KTCardView.h"
#include "KTClientRow.h"
#include "KTDeviceRow.h"
#include "KTDiagnosticRow.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "KTScanCTAView.h"
#include "ViewKitTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

using namespace viewkit::test;

TEST(DeviceRow, ShowsNameSubtitleAndAConnectButtonStyledByPlace)
{
    // The third argument marks the row as the first in its list; the test expects true to give the
    // primary button style and false to give neutral.
    KTDeviceRow first(QStringLiteral("Anna's iPad"), QStringLiteral("Velmora · iPadOS 17"), true);
    EXPECT_EQ(first.nameLabel()->text(), QStringLiteral("Anna's iPad"));
    EXPECT_EQ(first.subtitleLabel()->text(), QStringLiteral("Velmora · iPadOS 17"));
    EXPECT_FALSE(first.subtitleLabel()->isHidden());
    EXPECT_EQ(first.connectButton()->title(), QStringLiteral("Connect"));
    EXPECT_EQ(first.connectButton()->style(), KTButton::Style(KTButton::Style::primary{}));
    EXPECT_EQ(first.connectButton()->contentInsets(), QMargins(14, 8, 14, 8));
    EXPECT_EQ(first.minimumHeight(), 55);
    EXPECT_EQ(first.maximumHeight(), 55);

    // An empty subtitle hides its label, which leaves the layout only the name to centre
    // vertically.
    KTDeviceRow other(QStringLiteral("Studio"), QString(), false);
    EXPECT_EQ(other.connectButton()->style(), KTButton::Style(KTButton::Style::neutral{}));
    EXPECT_TRUE(other.subtitleLabel()->isHidden());
    other.resize(320, 55);
    other.show();
    const QRect name = other.nameLabel()->geometry();
    // With a row height of 55 the centre is at y 27 (55 / 2 rounded down); the tolerance of 1
    // absorbs rounding in the layout.
    EXPECT_NEAR(name.center().y(), 27, 1) << "the name alone is centred in the row";
}

TEST(ClientRow, RestsUnlitFromTheStartAndLightsInItsAccentWhileTransmitting)
{
    KTClientRow row(QStringLiteral("Anna's iPad"), QStringLiteral("Velmora 3.2"), KTPalette::usbAccent());
    EXPECT_EQ(row.nameLabel()->text(), QStringLiteral("Anna's iPad"));
    EXPECT_EQ(row.metaLabel()->text(), QStringLiteral("Velmora 3.2"));
    // The resting look is applied when the row is built, not only after a first change.
    EXPECT_EQ(row.indicator()->fillColor(), KTPalette::withAlphaComponent(KTPalette::textFaint(), 0.35));
    EXPECT_EQ(row.card()->fillColor(), KTPalette::controlFill());
    EXPECT_EQ(row.card()->borderColor(), KTPalette::cardBorder());

    // Transmitting swaps the faint resting look for the accent: full accent on the indicator, and
    // 10% alpha fill with 35% alpha border on the card.
    row.setIsTransmitting(true);
    EXPECT_EQ(row.indicator()->fillColor(), KTPalette::usbAccent());
    EXPECT_EQ(row.card()->fillColor(), KTPalette::withAlphaComponent(KTPalette::usbAccent(), 0.1));
    EXPECT_EQ(row.card()->borderColor(), KTPalette::withAlphaComponent(KTPalette::usbAccent(), 0.35));

    // Turning transmission off must bring back the resting fill, not leave the accent tint behind.
    row.setIsTransmitting(false);
    EXPECT_EQ(row.card()->fillColor(), KTPalette::controlFill());
}

class DiagnosticRowCopy : public ::testing::Test {
protected:
    // Long enough that a 200-pixel-wide row has to cut it, which the ellipsis check below relies
    // on.
    const QString text = QStringLiteral("org.bluez.Error.Failed: le-connection-abort-by-local after 8.0 s, attempt 3 of 3");
    // Time only moves when the test calls advance(), so a restore runs exactly when its due time
    // is passed.
    ManualScheduler clock;
};

TEST_F(DiagnosticRowCopy, PutsTheWholeTextOnTheClipboardAndSaysCopiedFor16Seconds)
{
    KTDiagnosticRow row(text);
    // Set before the first copy so its restore is queued on the manual clock rather than a real
    // timer.
    row.setScheduler(clock.scheduler());
    row.resize(200, 33);
    row.show();
    EXPECT_EQ(row.copyButton()->title(), QStringLiteral("Copy log"));
    EXPECT_TRUE(row.codeLabel()->displayedText().endsWith(QChar(0x2026))) << "cut on screen";

    QTest::mouseClick(row.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text) << "the clipboard gets the whole text";
    EXPECT_EQ(row.copyButton()->title(), QStringLiteral("Copied"));

    // Timeline: first copy at 0 ms, second copy at 1000 ms. The first restore is due at 1600 ms,
    // so at 1599 ms the title still reads Copied and at 1600 ms it is back, even though the second
    // copy came later.
    clock.advance(1000ms);
    row.copyDiagnostic();
    clock.advance(599ms);
    EXPECT_EQ(row.copyButton()->title(), QStringLiteral("Copied"));
    clock.advance(1ms);
    EXPECT_EQ(row.copyButton()->title(), QStringLiteral("Copy log")) << "1.6 s after the first copy";
    // The title is set to Copied by hand so the second copy's restore, due at 2600 ms, can be seen
    // when it fires.
    row.copyButton()->setTitle(QStringLiteral("Copied"));
    clock.advance(1000ms);
    EXPECT_EQ(row.copyButton()->title(), QStringLiteral("Copy log")) << "the second copy's own restore";
    // Both restores have run, so nothing is left queued on the clock.
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(DiagnosticRowCopy, ARestoreAfterTheRowIsGoneDoesNothing)
{
    auto row = std::make_unique<KTDiagnosticRow>(text);
    row->setScheduler(clock.scheduler());
    row->copyDiagnostic();
    // The row is destroyed while its restore is still queued; advancing past the due time must not
    // touch the freed row.
    row.reset();
    clock.advance(2000ms);
    // Reaching this point without a crash is the check.
    SUCCEED();

    // The real timer holds the row weakly too.
    auto timed = std::make_unique<KTDiagnosticRow>(text);
    timed->copyDiagnostic();
    timed.reset();
    // Runs the event loop 200 ms past the copied duration, so the real timer fires after the row
    // is gone.
    velmora::test::processEventsFor(int(KTDiagnosticRow::copiedDuration.count()) + 200);
}

TEST(ScanCallToAction, RestsDashedFromTheStartTurnsRedOnHoverAndCallsBackOnReleaseInside)
{
    QWidget window;
    window.resize(420, 260);
    auto* cta = new KTScanCTAView(&window);
    cta->setGeometry(20, 20, 360, 150);
    window.show();

    EXPECT_EQ(cta->titleLabel()->text(), QStringLiteral("Scan for clients"));
    EXPECT_EQ(cta->dashColor(), KTPalette::dashBorder()) << "the dashed border shows before any hover";
    EXPECT_EQ(cta->card()->fillColor(), QColor::fromRgbF(1, 1, 1, 0.015f));
    enter(cta);
    EXPECT_EQ(cta->dashColor(), KTPalette::withAlphaComponent(KTPalette::primary(), 0.7));
    EXPECT_EQ(cta->card()->fillColor(), KTPalette::withAlphaComponent(KTPalette::primary(), 0.08));
    leave(cta);
    EXPECT_EQ(cta->dashColor(), KTPalette::dashBorder());

    // A click before any callback is set must do nothing harmful.
    clickAt(cta, QPoint(100, 70));
    SUCCEED() << "no callback set: nothing happens";
    int clicks = 0;
    cta->setOnClick([&clicks] { ++clicks; });
    clickAt(cta, QPoint(100, 70));
    EXPECT_EQ(clicks, 1) << "the press is accepted, so the release comes back";
    // The press is inside, but the release at y 200 lies below the view's 150-pixel height, so no
    // click may be counted.
    pressAt(cta, QPoint(100, 70));
    releaseAt(cta, QPoint(100, 200));
    EXPECT_EQ(clicks, 1) << "released outside";
}

TEST(ScanCallToAction, HintWrapsWithin230AndTheViewIsAtLeast150High)
{
    QWidget window;
    auto* cta = new KTScanCTAView(&window);
    // Asks for 60 pixels of height; the view is expected to enforce its 150-pixel minimum.
    cta->setGeometry(0, 0, 420, 60);
    window.resize(440, 200);
    window.show();
    EXPECT_EQ(cta->height(), 150) << "asked for 60";
    EXPECT_LE(cta->subtitleLabel()->width(), 230);
    EXPECT_GT(cta->subtitleLabel()->height(), cta->titleLabel()->height()) << "two lines";
}

}  // namespace
