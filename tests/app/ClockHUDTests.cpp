// The MIDI clock test window offscreen: its text, its event rate, its panel's life, and the engine
// it reads beside the program's own.

#include "KTClockHUDController.h"
#include "KTClockReceiveTest.h"
#include "MemoryMidiBackend.h"
#include "TestSupport.h"

#include "KTConnectionTypeConfiguration.h"
#include "KTMIDIClockParser.h"
#include "KTMIDIManager.h"

#include <gtest/gtest.h>

using velmora::test::waitUntil;

namespace {

TEST(ClockHUD, TextLinesUpTheReadoutAndSaysWhenThereIsNoEngineOrNoEvent)
{
    // A running readout whose values show each field's formatting in the expected text.
    KTClockReadout playing;
    playing.isTempoStarted = true;
    playing.tempo = 120.04;
    playing.bar = 3;
    playing.beat = 2;
    playing.beatDivision = 4;
    playing.position = 9.25;
    playing.eventsReceived = 1234;
    playing.lastEventTimestamp = 1000.0;

    // Each case pairs a readout, or none, and a measured rate with the exact text expected; the
    // current time passed in is 1001.5.
    const struct {
        std::optional<KTClockReadout> readout;
        double rate;
        QString text;
    } cases[] = {
        {std::nullopt, 0, QStringLiteral("KTMIDIManager.shared is nil")},
        {KTClockReadout{}, 0,
         QStringLiteral("Transport      : STOP\nBPM            : 0.00\nPosition       : 0:0:0 (raw 0.00)\n"
                        "Events received: 0\nEvents / sec   : 0.0\nLast event     : never")},
        {playing, 47.96,
         QStringLiteral("Transport      : PLAY\nBPM            : 120.04\nPosition       : 3:2:4 (raw 9.25)\n"
                        "Events received: 1234\nEvents / sec   : 48.0\nLast event     : 1.50s ago")},
    };
    // Tempo and raw position print with two decimals and the rate with one, so 47.96 becomes 48.0.
    // The last event prints as now minus its timestamp, 1001.5 - 1000.0 = 1.50 s. The default
    // readout prints never, and no readout at all prints the nil line.
    for (const auto& c : cases)
        EXPECT_EQ(KTClockHUDController::text(c.readout, c.rate, 1001.5), c.text);
}

TEST(ClockHUD, RateIsMeasuredFromEachShowAndThePanelIsKeptAcrossHideAndShow)
{
    KTClockReadout readout;
    double now = 500.0;
    // The controller reads its readout and its clock through the two callbacks, so the test moves
    // both by hand.
    KTClockHUDController hud([&] { return std::optional<KTClockReadout>(readout); }, [&] { return now; });

    // The first show builds the panel and label, places the panel at (40, 40), 320 × 180, above
    // other windows, and starts the poll timer. The label shows its waiting text until the first
    // refresh.
    hud.show();
    ASSERT_TRUE(hud.panel());
    EXPECT_TRUE(hud.panel()->isVisible());
    EXPECT_EQ(hud.panel()->windowTitle(), QStringLiteral("MIDI Clock HUD"));
    EXPECT_EQ(hud.panel()->geometry(), QRect(40, 40, 320, 180));
    EXPECT_TRUE(hud.panel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(hud.label()->text(), QStringLiteral("Waiting for MIDI..."));
    ASSERT_TRUE(hud.pollTimer() && hud.pollTimer()->isActive());

    // 12 events in the first quarter second.
    readout.eventsReceived = 12;
    // 12 events over 0.25 s gives 12 / 0.25 = 48 events per second.
    now += 0.25;
    hud.updateLabel();
    EXPECT_DOUBLE_EQ(hud.eventsPerSecond(), 48.0);
    EXPECT_TRUE(hud.label()->text().contains(QStringLiteral("Events / sec   : 48.0")));

    // A second show restarts the rate from the current count, with one timer.
    readout.eventsReceived = 1000;
    now += 10;
    QWidget* const panel = hud.panel();
    QLabel* const label = hud.label();
    // Showing again while already shown resets the base count to the current 1000, so the next
    // rate is (1006 - 1000) / 0.5 = 12.
    hud.show();
    EXPECT_EQ(hud.prevEventCount(), 1000u);
    readout.eventsReceived = 1006;
    now += 0.5;
    hud.updateLabel();
    EXPECT_DOUBLE_EQ(hud.eventsPerSecond(), 12.0);

    // Hiding stops and drops the timer but keeps the panel and label, which the next show reuses.
    hud.hide();
    EXPECT_FALSE(hud.panel()->isVisible());
    EXPECT_EQ(hud.pollTimer(), nullptr);
    hud.show();
    EXPECT_EQ(hud.panel(), panel);
    EXPECT_EQ(hud.label(), label);
}

TEST(ClockHUD, ItsTimerRefreshesTheLabelAndANilSourceIsSaidSo)
{
    // Only the readout source is given, and it always answers none, so the timer alone must write
    // the nil line into the label with no manual updateLabel.
    KTClockHUDController hud([] { return std::nullopt; });
    hud.show();
    // waitUntil keeps the event loop running until the poll timer has refreshed the label.
    ASSERT_TRUE(waitUntil([&] { return hud.label()->text() == QStringLiteral("KTMIDIManager.shared is nil"); }));
    hud.hide();
}

TEST(ClockReceiveTest, RunsOnAnEngineOfItsOwnAndLeavesTheProgramsEngineInPlace)
{
    velmora::test::MemoryMidiBackend midi;
    const std::int32_t daw = midi.addSystemSource(QStringLiteral("DAW"));
    auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
    configuration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
    // The program's engine, installed as the shared one; the test must leave it in place.
    KTMIDIManager::setShared(KTMIDIManager::initWithMinimalWithConnectionConfiguration(configuration));
    KTMIDIManager* const programEngine = KTMIDIManager::shared();
    ASSERT_TRUE(programEngine);

    QString productAsked;
    // The wrapping factory records the configuration it is handed and then builds the real
    // clock-test engine, which shows that the program's configuration is passed on.
    KTClockReceiveTest::start([&](std::shared_ptr<KTConnectionTypeConfiguration> given) {
        productAsked = given->productToSendOut();
        return KTClockReceiveTest::clockTestEngineFactory()(given);
    });
    EXPECT_EQ(productAsked, QStringLiteral("Velmora Rezerud"));
    ASSERT_TRUE(KTClockReceiveTest::engine());
    // The test runs on a separate engine, and the shared pointer is left untouched.
    EXPECT_NE(KTClockReceiveTest::engine(), programEngine);
    EXPECT_EQ(KTMIDIManager::shared(), programEngine);

    // The window reads the test's engine, which hears the sources it connects by itself (a start is
    // sent until the engine's once-a-second scan has connected the source).
    KTClockHUDController& hud = KTClockHUDController::shared();
    ASSERT_TRUE(hud.panel() && hud.panel()->isVisible());
    // The start message is sent on every poll because the engine connects the source only on its
    // periodic scan. The wait ends once the panel reports PLAY.
    ASSERT_TRUE(waitUntil([&] {
        midi.sendFromSource(daw, QByteArray::fromHex("FA"));
        return hud.label()->text().startsWith(QStringLiteral("Transport      : PLAY"));
    }));

    // Stopping drops the test engine and hides the panel, still without touching the shared
    // engine, which the test clears itself at the end.
    KTClockReceiveTest::stop();
    EXPECT_EQ(KTClockReceiveTest::engine(), nullptr);
    EXPECT_FALSE(hud.panel()->isVisible());
    EXPECT_EQ(KTMIDIManager::shared(), programEngine);
    KTMIDIManager::setShared(nullptr);
}

}  // namespace
