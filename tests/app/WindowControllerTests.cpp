// The main window's controller offscreen, on the real hub and Bluetooth LE manager (the fake central
// and a fake usbmuxd beneath them), with a recording desktop and alert presenter.

#include "FakeAlertPresenter.h"
#include "FakeBluetoothCentralFactory.h"
#include "FakeBluetoothPeripheral.h"
#include "FakeDesktopOpener.h"
#include "FramePeer.h"
#include "FrameworkSupport.h"
#include "KTCentralWindowController.h"
#include "KTConnectionDelegateBridge.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "UsbClientFixtures.h"
#include "UsbPlugIn.h"
#include "UsbTestPorts.h"
#include "ViewKitTestSupport.h"

#include "KTButton.h"
#include "KTCentralConnectionManager.h"
#include "KTCentralCordlinkManager.h"
#include "KTCentralThroughputMeter.h"
#include "KTDestinationStripView.h"
#include "KTDeviceRow.h"
#include "KTDeviceFrameHeader.h"
#include "KTFakeUsbMuxHub.h"
#include "KTHoverView.h"
#include "KTIconButton.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "KTScanCTAView.h"
#include "KTStatusDot.h"
#include "KTStatusPill.h"
#include "KTTransportPanelView.h"
#include "KTUserDefaults.h"
#include "KTVignetteView.h"
#include "VXBluetoothClient.h"
#include "VXCentralBluetoothManager.h"
#include "VXCordlinkServerConnectionManager.h"
#include "VXUSBClient.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSet>
#include <QTimeLine>
#include <QUrlQuery>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using velmora::test::FakeAlertPresenter;
using velmora::test::FakeDesktopOpener;
using velmora::test::FramePeer;
using velmora::test::waitUntil;

namespace {

using Panel = KTTransportPanelState;

// Searches every descendant of root, not just direct children, and returns the first button whose
// title matches exactly and that is visible. A hidden button with the same title, such as one kept
// for a panel state not on screen, is skipped. Returns nullptr when none matches, which
// clickCentre turns into a test failure.
KTButton* buttonTitled(QWidget* root, const QString& title)
{
    for (KTButton* button : root->findChildren<KTButton*>()) {
        if (button->title() == title && button->isVisible())
            return button;
    }
    return nullptr;
}

void clickCentre(QWidget* view)
{
    // ASSERT_TRUE in a void helper ends only this helper, but it records the failure, so a missing
    // control fails the test instead of dereferencing null below.
    ASSERT_TRUE(view);
    // The point is taken from the view's own rect, so it is in the view's coordinates, not its
    // parent's.
    viewkit::test::clickAt(view, view->rect().center());
}

// Each test rebuilds the shared managers on fakes in SetUp and builds the controller only in
// open(), so a test can set the preview environment variable or change the fakes before the
// controller exists.
class WindowController : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the loop-back channel at the port held by closedPort, where nothing listens, so
        // the managers built next find nobody on it.
        VXCordlinkServerConnectionManager::setLocalIPv4Port(closedPort.port());
        // Alerts go to the recording presenter, so tests read them back through alerts() and
        // answer them with answer().
        KTAlertPresenter::setShared(alerts);
        // The shared cordlink manager is built on the fake usbmuxd kept in the usbmuxd member,
        // which plugInClient and detach later drive. Default intervals are used.
        KTCentralCordlinkManager::setShared(std::make_unique<KTCentralCordlinkManager>(
            QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"), usbmuxd, VXCordlinkServerConnectionManager::Intervals{}));
        // Creates the hub that the services' hub closure returns through sharedInstance().
        KTCentralConnectionManager::instantiateWithProductToSendOut(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"));
        // The adapter starts powered on; tests that need another adapter state change it after
        // open().
        bluetooth.central()->setState(KTBluetoothCentralState::PoweredOn);
        // The throughput meter is shared and outlives a test, so it is reset here to keep traffic
        // from an earlier test out of this one.
        KTCentralThroughputMeter::shared()->reset();
        ASSERT_TRUE(logFolder.isValid());
        // Only the window is made here; the controller that fills it comes from open().
        window = std::make_unique<QWidget>();
    }

    void TearDown() override
    {
        // Order matters: the controller was handed this window and goes first, then the window,
        // then the shared framework.
        controller.reset();
        window.reset();
        velmora::test::releaseFramework();
        // Cleared so a preview chosen by one test does not carry into the next.
        qunsetenv("KTCENTRAL_PREVIEW_STATE");
    }

    // The bluetoothManager and hub entries are closures that fetch the shared instance when
    // called, not when Services is built. The two callbacks only append to calls, so tests compare
    // plain strings.
    KTCentralWindowController::Services services()
    {
        KTCentralWindowController::Services s;
        s.viewModel.bluetoothManager = [] { return VXCentralBluetoothManager::sharedInstance(); };
        s.viewModel.throughput = KTCentralThroughputMeter::shared();
        s.viewModel.handoffUserDidDisconnect = [this] { calls << QStringLiteral("handoff userDidDisconnect"); };
        s.hub = [] { return KTCentralConnectionManager::sharedInstance(); };
        s.presentCrashReportingSettings = [this](QWidget* on) {
            // Records whether the controller passed the fixture's own window as the parent; the
            // Log Reporting row expects "on the window".
            calls << (on == window.get() ? QStringLiteral("crash settings on the window") : QStringLiteral("crash settings"));
        };
        s.desktop = desktop;
        // The feedback test writes this same file, and its text ends up in the mail body.
        s.logFilePath = logFolder.filePath(QStringLiteral("CentralLogs.log"));
        return s;
    }

    // The controller in a shown window, started.
    void open()
    {
        // The sequence is construct, place the content at 880 x 528, size and show the window,
        // start, then run one loop turn so start-up work is posted and handled.
        controller = std::make_unique<KTCentralWindowController>(window.get(), services());
        controller->placeContentIn(window.get(), QSize(880, 528));
        window->resize(880, 528);
        window->show();
        controller->start();
        QCoreApplication::processEvents();
        // Calls the fake central received during start-up are dropped, so a test sees only what
        // its own actions cause.
        bluetooth.central()->clearCalls();
    }

    KTCentralConnectionManager& hub() { return *KTCentralConnectionManager::sharedInstance(); }
    KTCentralViewModel& viewModel() { return *controller->viewModel(); }
    QStringList centralCalls() { return bluetooth.central()->calls(); }

    // Builds a USB client record with a fixed connection name, product, version and OS version.
    // The USB row test reads these back as the row's name and its "5.0 · iOS 18.1" meta line.
    // Callers check the returned peer with ASSERT_TRUE before using it to send frames.
    std::unique_ptr<FramePeer> plugInClient(std::uint32_t deviceID, const QString& uniqueIdentifier)
    {
        QVariantMap record = velmora::test::usbClientRecord(QStringLiteral("2.1"), uniqueIdentifier);
        record.insert(QStringLiteral("connectionName"), QStringLiteral("Tamsel's iPad mini"));
        record.insert(QStringLiteral("productID"), QStringLiteral("Velmora"));
        record.insert(QStringLiteral("version"), QStringLiteral("5.0"));
        record.insert(QStringLiteral("osVersion"), QStringLiteral("18.1"));
        return velmora::test::plugInUsbClient(*usbmuxd, deviceID, record);
    }

    // Held for the whole test: the loop-back channel finds nobody there.
    const UnusedLoopbackPort closedPort;
    // Shared with the cordlink manager built in SetUp, so plugging in or detaching here reaches
    // the hub.
    std::shared_ptr<KTFakeUsbMuxHub> usbmuxd = std::make_shared<KTFakeUsbMuxHub>();
    velmora::test::FakeBluetoothCentralFactory bluetooth;
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<FakeDesktopOpener> desktop = std::make_shared<FakeDesktopOpener>();
    QTemporaryDir logFolder;
    // What the services' callbacks record, in call order.
    QStringList calls;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<KTCentralWindowController> controller;
};

TEST_F(WindowController, LaysOutTheChromeBarTwoEqualPanelsAndTheStripInTheSmallestWindow)
{
    open();
    // 528 - 64 = 464 leaves the body below a 64-high bar.
    EXPECT_EQ(controller->contentView()->size(), QSize(880, 528));
    EXPECT_EQ(controller->chromeBar()->geometry(), QRect(0, 0, 880, 64));
    EXPECT_EQ(controller->bodyView()->geometry(), QRect(0, 64, 880, 464));

    const QRect bluetoothPanel = controller->bluetoothPanel()->geometry();
    const QRect usbPanel = controller->usbPanel()->geometry();
    const QRect strip = controller->destinationStrip()->geometry();
    EXPECT_EQ(bluetoothPanel.topLeft(), QPoint(18, 18));
    EXPECT_EQ(bluetoothPanel.size(), usbPanel.size());
    EXPECT_GE(bluetoothPanel.height(), 216);
    // QRect::right() is left + width - 1, hence the + 1. Two equal panels in 880 - 36 = 844 with a
    // 14 gap are 415 wide each: the Bluetooth panel spans 18..432, and the USB panel spans
    // 447..861.
    EXPECT_EQ(usbPanel.left(), bluetoothPanel.right() + 1 + 14);
    EXPECT_EQ(usbPanel.right(), 880 - 18 - 1);
    EXPECT_EQ(strip.left(), 18);
    EXPECT_EQ(strip.width(), 880 - 36);
    // The strip sits 14 below the panels and spans 18..861. Its bottom edge is 464 - 18 - 1 = 445,
    // in body coordinates.
    EXPECT_EQ(strip.top(), bluetoothPanel.bottom() + 1 + 14);
    EXPECT_EQ(strip.bottom(), 464 - 18 - 1);

    // The brand row centred 9 above the bar's middle, the subtitle under it, the buttons 16 from
    // the right edge in their order.
    QWidget* brand = controller->wordmark()->parentWidget();
    EXPECT_NEAR(brand->geometry().center().x(), 440, 1);
    // The bar's middle is 32 of its 64, so the brand row's centre is at y 23 and x 440, half of
    // 880.
    EXPECT_NEAR(brand->geometry().center().y(), 32 - 9, 1);
    // bottom() + 1 is the first row under the brand row, so the subtitle starts 3 below it.
    EXPECT_EQ(controller->subtitleLabel()->y(), brand->geometry().bottom() + 1 + 3);
    EXPECT_NEAR(controller->subtitleLabel()->geometry().center().x(), 440, 1);
    ASSERT_EQ(controller->iconButtons().size(), 3);
    QWidget* buttonRow = controller->iconButtons().first()->parentWidget();
    // The row's last pixel column is 863, leaving a 16 margin.
    EXPECT_EQ(buttonRow->geometry().right(), 880 - 16 - 1);
    EXPECT_EQ(controller->iconButtons()[0]->glyph(), KTIconButton::Glyph::log);
    EXPECT_EQ(controller->iconButtons()[1]->toolTip(), QStringLiteral("More Info"));
    EXPECT_EQ(controller->iconButtons()[2]->accessibleName(), QStringLiteral("Send Feedback"));
    EXPECT_EQ(controller->wordmark()->text(), QStringLiteral("Velmora Rezerud"));
    EXPECT_EQ(controller->wordmark()->kern(), -0.15);
}

TEST_F(WindowController, RenderSwapsSubtitleAndPillTintsForDangerAndDimsTheUSBPanel)
{
    open();
    // Each preview name yields a fixed UI state. With 1a the subtitle is shown and the pill is
    // hidden.
    KTCentralUIState state = *KTCentralUIState::preview(QStringLiteral("1a"));
    controller->render(state);
    EXPECT_FALSE(controller->isShowingPill());
    EXPECT_TRUE(controller->subtitleLabel()->isVisible());
    EXPECT_FALSE(controller->statusPill()->isVisible());

    state = *KTCentralUIState::preview(QStringLiteral("1e"));
    // 1e shows the DISCONNECTED pill in place of the subtitle, tints the body as danger and gives
    // the first icon button the danger accent.
    controller->render(state);
    EXPECT_TRUE(controller->isShowingPill());
    EXPECT_FALSE(controller->subtitleLabel()->isVisible());
    EXPECT_TRUE(controller->statusPill()->isVisible());
    EXPECT_EQ(controller->statusPill()->label()->text(), QStringLiteral("DISCONNECTED"));
    EXPECT_TRUE(controller->bodyView()->isDanger());
    EXPECT_EQ(controller->iconButtons().first()->accent(), KTPalette::danger());
    EXPECT_EQ(controller->bluetoothPanel()->state(), state.bluetooth);

    // A second pill keeps the pill shown and takes its text.
    state = *KTCentralUIState::preview(QStringLiteral("1d"));
    controller->render(state);
    EXPECT_TRUE(controller->statusPill()->isVisible());
    EXPECT_EQ(controller->statusPill()->label()->text(), QStringLiteral("ATTENTION"));
    EXPECT_FALSE(controller->bodyView()->isDanger());
    // With the ATTENTION pill from 1d, the danger tint and the accent are both dropped.
    EXPECT_EQ(controller->iconButtons().first()->accent(), std::nullopt);

    state = *KTCentralUIState::preview(QStringLiteral("1b"));
    controller->render(state);
    // 1b dims the USB panel to 0.72 opacity.
    EXPECT_DOUBLE_EQ(controller->usbPanel()->alphaValue(), 0.72);
    EXPECT_TRUE(controller->subtitleLabel()->isVisible());
    state.dimUSBPanel = false;
    // Only the flag changes on the same state, so the dimming follows dimUSBPanel and not the
    // preview name.
    controller->render(state);
    EXPECT_DOUBLE_EQ(controller->usbPanel()->alphaValue(), 1.0);
}

// Counts the paint events of the widgets in one window.
class PaintCounter : public QObject {
public:
    // Filters the whole application, so it sees every widget's events. The destructor removes the
    // filter.
    explicit PaintCounter(QWidget* window) : window_(window) { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Paint events of widgets in other windows are ignored.
        if (event->type() == QEvent::Paint && widget && widget->window() == window_)
            painted << QString::fromLatin1(widget->metaObject()->className());
        // Returning false lets every event reach its widget as usual.
        return false;
    }

private:
    QWidget* window_;
};

TEST_F(WindowController, ARefreshThatChangesNothingDrawsNothing)
{
    // Without a Bluetooth LE adapter the window shows its warning all day, and the view model
    // refreshes four times a second.
    open();
    // With no adapter the window puts up its pill, which the wait below checks for.
    bluetooth.central()->setState(KTBluetoothCentralState::Unsupported);
    ASSERT_TRUE(waitUntil([&] { return controller->isShowingPill(); }));
    // A pulse draws by itself; any is held still here, so that only the refresh could draw.
    for (QTimeLine* pulse : window->findChildren<QTimeLine*>())
        pulse->stop();
    // The test treats suspending and resuming the view model's refresh as one refresh pass.
    const auto refresh = [&] {
        viewModel().setRefreshSuspended(true);
        viewModel().setRefreshSuspended(false);
    };
    PaintCounter counter(window.get());
    // What the warning's first renders left to lay out and draw is done first: the window is at
    // rest once several turns in a row draw nothing.
    int quietTurns = 0;
    // A turn that paints resets the run to zero, and painted is cleared each turn, so only five
    // quiet turns in a row end the wait.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        quietTurns = counter.painted.isEmpty() ? quietTurns + 1 : 0;
        counter.painted.clear();
        return quietTurns >= 5;
    }));

    // Three refreshes in a row, each followed by a loop turn, with an identical state each time.
    for (int i = 0; i < 3; ++i) {
        refresh();
        QCoreApplication::processEvents();
    }
    // One more turn handles anything the last refresh posted before the paint list is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.painted, QStringList());

    // A change still draws.
    bluetooth.central()->setState(KTBluetoothCentralState::PoweredOff);
    ASSERT_TRUE(waitUntil([&] { return !counter.painted.isEmpty(); }));
}

TEST_F(WindowController, APreviewShowsItsFixedStateAndLetsNoHubCallbackThrough)
{
    // The name is upper case, yet the checks below compare against preview("1c"), so choosing a
    // preview through this variable does not depend on case.
    qputenv("KTCENTRAL_PREVIEW_STATE", "1C");
    open();
    EXPECT_TRUE(controller->isPreviewing());
    // While previewing, no delegate is installed on the hub and the view model is not started.
    EXPECT_EQ(hub().bluetoothDelegate(), nullptr);
    EXPECT_EQ(hub().usbDelegate(), nullptr);
    EXPECT_FALSE(viewModel().isStarted());
    const KTCentralUIState preview = *KTCentralUIState::preview(QStringLiteral("1c"));
    EXPECT_EQ(controller->bluetoothPanel()->state(), preview.bluetooth);
    EXPECT_EQ(controller->usbPanel()->state(), preview.usb);

    // The controller's observer callbacks are called directly. The phase must stay idle and the
    // USB panel must keep its preview state.
    controller->connectionDidStartScanning();
    controller->connectionUSBClientsDidChange();
    EXPECT_TRUE(viewModel().bluetoothPhase().is<BluetoothPhase::idle>());
    EXPECT_EQ(controller->usbPanel()->state(), preview.usb);
    // The panels still act: a click reaches the framework, and the preview stays on screen.
    clickCentre(buttonTitled(controller->bluetoothPanel(), QStringLiteral("Disconnect")));
    EXPECT_EQ(calls, QStringList{QStringLiteral("handoff userDidDisconnect")});
    EXPECT_EQ(controller->bluetoothPanel()->state(), preview.bluetooth);
}

TEST_F(WindowController, ANameThatIsNoPreviewStartsLive)
{
    // "2x" names no preview, so the controller starts live.
    qputenv("KTCENTRAL_PREVIEW_STATE", "2x");
    open();
    EXPECT_FALSE(controller->isPreviewing());
    EXPECT_TRUE(viewModel().isStarted());
    // The controller's bridge fills both hub delegate slots.
    EXPECT_EQ(hub().bluetoothDelegate(), controller->connectionBridge());
    EXPECT_EQ(hub().usbDelegate(), controller->connectionBridge());
    EXPECT_EQ(controller->bluetoothPanel()->state(),
              Panel(Panel::idle{QStringLiteral("Not connected"), std::nullopt, true, std::nullopt}));
}

TEST_F(WindowController, EveryControlReachesItsCall)
{
    open();
    // The central call a scan is expected to make, built from the service UUID in the fake's text
    // form.
    const QString scan = QStringLiteral("scan ") + velmora::test::fakeBluetoothText(VXCentralBluetoothManager::velmoraServiceCBUUID());
    auto bluetoothPanel = [this] { return controller->bluetoothPanel(); };
    // Returns a closure instead of acting at once, so the phase is set and published inside the
    // row loop, after that row's reset.
    auto phase = [this](BluetoothPhase p) {
        return [this, p] {
            viewModel().setBluetoothPhase(p);
            viewModel().publish();
        };
    };
    struct Row {
        const char* name;
        std::function<void()> before;
        std::function<QWidget*()> control;
        // The expected calls on the fake central, on the services' calls list and on the desktop
        // opener, each compared exactly, order included.
        QStringList central;
        QStringList calls;
        QStringList desktop;
    };
    const std::vector<Row> rows = {
        {"scan call-to-action", {}, [&] { return bluetoothPanel()->findChild<KTScanCTAView*>(); }, {scan}, {}, {}},
        {"Cancel Scan", {}, [&] { return buttonTitled(bluetoothPanel(), QStringLiteral("Cancel Scan")); }, {QStringLiteral("stopScan")},
         {QStringLiteral("handoff userDidDisconnect")}, {}},
        {"Try Again", phase(BluetoothPhase::failed{QStringLiteral("iPad"), QStringLiteral("m"), QStringLiteral("d")}),
         [&] { return buttonTitled(bluetoothPanel(), QStringLiteral("Try Again")); }, {scan}, {}, {}},
        {"Use USB", phase(BluetoothPhase::failed{QStringLiteral("iPad"), QStringLiteral("m"), QStringLiteral("d")}),
         [&] { return buttonTitled(bluetoothPanel(), QStringLiteral("Use USB")); }, {}, {}, {}},
        {"Open Bluetooth Settings", phase(BluetoothPhase::poweredOff{QStringLiteral("off")}),
         [&] { return buttonTitled(bluetoothPanel(), QStringLiteral("Open Bluetooth Settings")); }, {}, {},
         {QStringLiteral("start gnome-control-center bluetooth")}},
        {"Retry", phase(BluetoothPhase::poweredOff{QStringLiteral("off")}),
         [&] { return buttonTitled(bluetoothPanel(), QStringLiteral("Retry")); }, {scan}, {}, {}},
        {"Disconnect", phase(BluetoothPhase::connected{std::make_shared<VXBluetoothClient>(), {}}),
         [&] { return buttonTitled(bluetoothPanel(), QStringLiteral("Disconnect")); }, {}, {QStringLiteral("handoff userDidDisconnect")},
         {}},
        {"Log Reporting", {}, [this] { return controller->iconButtons()[0]; }, {}, {QStringLiteral("crash settings on the window")}, {}},
        {"More Info", {}, [this] { return controller->iconButtons()[1]; }, {}, {}, {QStringLiteral("url https://www.velmoraapps.com")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts idle, except Cancel Scan, which needs the scan the row before started.
        if (std::string(row.name) != "Cancel Scan") {
            // Stops any scan left by the row before, so it cannot carry into this row.
            VXCentralBluetoothManager::sharedInstance()->stopScan();
            viewModel().setBluetoothPhase(BluetoothPhase::idle{});
            viewModel().publish();
        }
        if (row.before)
            row.before();
        // One loop turn lets the published phase build its buttons before the control is looked
        // up.
        QCoreApplication::processEvents();
        // All three recorders are cleared after the reset, so the stopScan above and the set-up do
        // not show in the results, only the click does.
        bluetooth.central()->clearCalls();
        calls.clear();
        desktop->clear();
        clickCentre(row.control());
        EXPECT_EQ(centralCalls(), row.central);
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(desktop->calls(), row.desktop);
    }
}

TEST_F(WindowController, AScreenReaderReachesEveryControlAsANamedButton)
{
    open();
    // Every preview is checked, since each one shows a different set of panel controls.
    for (const char* name : {"1a", "1b", "1c", "1d", "1e"}) {
        SCOPED_TRACE(name);
        controller->render(*KTCentralUIState::preview(QString::fromLatin1(name)));
        // Shown once the panels have laid out, which under load takes more than one loop turn.
        const auto shownControls = [&] {
            const QList<KTHoverView*> all = window->findChildren<KTHoverView*>();
            return std::count_if(all.cbegin(), all.cend(), [](const KTHoverView* control) { return control->isVisible(); });
        };
        // At least four visible controls are needed: the three icon buttons and at least one panel
        // control.
        EXPECT_TRUE(waitUntil([&] { return shownControls() >= 4; })) << "the three icon buttons and at least one panel control";
        // What a reader reaches walking down from the window.
        QSet<QObject*> reached;
        // Walks the accessibility tree depth first from the window and records the object behind
        // each node; a child the interface cannot give is skipped.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            reached.insert(node->object());
            for (int i = 0; i < node->childCount(); ++i) {
                if (QAccessibleInterface* child = node->child(i))
                    walk(child);
            }
        };
        walk(QAccessible::queryAccessibleInterface(window.get()));
        const QList<KTHoverView*> controls = window->findChildren<KTHoverView*>();
        int visible = 0;
        // Each visible control must be reachable from the window, report the Button role and have
        // a non-empty name. The count then checks that enough were seen.
        for (KTHoverView* control : controls) {
            if (!control->isVisible())
                continue;
            ++visible;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
            // The control's accessible name is added to any failure message.
            SCOPED_TRACE(iface->text(QAccessible::Name).toStdString());
            EXPECT_TRUE(reached.contains(control));
            EXPECT_EQ(iface->role(), QAccessible::Button);
            EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
        }
        EXPECT_GE(visible, 4);
    }
}

TEST_F(WindowController, BluetoothSettingsFallBackAndTheUSBDisconnectExplains)
{
    open();
    // With the first settings program reported missing, openBluetoothSettings goes on to a second
    // one. Both starts are expected, in this order.
    desktop->setMissingPrograms({QStringLiteral("gnome-control-center")});
    controller->openBluetoothSettings();
    EXPECT_EQ(desktop->calls(),
              (QStringList{QStringLiteral("start gnome-control-center bluetooth"), QStringLiteral("start blueman-manager")}));

    // Device 3 is plugged in through the fake usbmuxd.
    const auto peer = plugInClient(3, QStringLiteral("USB-1"));
    ASSERT_TRUE(peer);
    // The panel's new rows are shown once the loop has laid them out, which a loaded machine can delay.
    ASSERT_TRUE(waitUntil([&] {
        return std::holds_alternative<Panel::connected>(controller->usbPanel()->state()) &&
               buttonTitled(controller->usbPanel(), QStringLiteral("Disconnect"));
    }));
    // The USB Disconnect click puts up one alert with a single OK button.
    clickCentre(buttonTitled(controller->usbPanel(), QStringLiteral("Disconnect")));
    ASSERT_EQ(alerts->alerts().size(), 1);
    EXPECT_EQ(alerts->alerts().first().messageText, QStringLiteral("Disconnect over USB"));
    EXPECT_EQ(alerts->alerts().first().buttons, QStringList{QStringLiteral("OK")});
    alerts->answer(0);
    QCoreApplication::processEvents();
    // After OK is answered the client is still listed, so this button does not drop the USB
    // client.
    EXPECT_EQ(hub().usbClients().size(), 1);
}

TEST_F(WindowController, FeedbackMailCarriesTheVersionsAndTheNewestLogAndSaysWhenNoMailProgramOpened)
{
    open();
    QFile log(logFolder.filePath(QStringLiteral("CentralLogs.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // The ampersand, equals and plus signs must survive URL encoding; the fully decoded reads
    // below check that they come back intact.
    log.write("line & more = 1+1\n");
    log.close();

    // The signal is emitted directly instead of sending a mouse click.
    controller->iconButtons()[2]->clicked();
    ASSERT_EQ(desktop->urls().size(), 1);
    const QUrl mail = desktop->urls().first();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral("support@velmoraapps.com"));
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("SUBJECT"), QUrl::FullyDecoded), QStringLiteral("Velmora Rezerud Feedback"));
    const QString body = query.queryItemValue(QStringLiteral("BODY"), QUrl::FullyDecoded);
    // The body must start with a version of three dotted numbers, a build number with no leading
    // zero and CRLF line ends.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Velmora Rezerud Version \\d+\\.\\d+\\.\\d+ build [1-9]\\d*\r\nOS Version "))
                    .match(body)
                    .hasMatch())
        << body.toStdString();
    // The body must end with a blank line, a dash rule and the log's text, with its LF turned into
    // CRLF.
    EXPECT_TRUE(body.endsWith(QStringLiteral("\r\n\r\n-----\r\nline & more = 1+1\r\n"))) << body.toStdString();
    EXPECT_TRUE(alerts->alerts().isEmpty());

    // From now on the opener reports that no URL opened.
    desktop->setOpensURLs(false);
    controller->iconButtons()[2]->clicked();
    ASSERT_EQ(alerts->alerts().size(), 1);
    EXPECT_EQ(alerts->alerts().first().messageText, QStringLiteral("No mail program opened"));
    // The alert's informative text carries the same address the mail was sent to.
    EXPECT_TRUE(alerts->alerts().first().informativeText.contains(QStringLiteral("support@velmoraapps.com")));
}

TEST_F(WindowController, AUSBClientIsListedLightsUpWhileSendingAndGoesWhenUnplugged)
{
    open();
    const auto peer = plugInClient(5, QStringLiteral("USB-5"));
    ASSERT_TRUE(peer);
    // The panel changes state only after the hub reports the client, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Panel::connected>(controller->usbPanel()->state()); }));
    // std::get would throw if the panel were no longer in its connected state, so this is read
    // only after the wait above has passed.
    auto rows = [this] { return std::get<Panel::connected>(controller->usbPanel()->state()).clients; };
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().first().name, QStringLiteral("Tamsel's iPad mini"));
    EXPECT_EQ(rows().first().meta, QStringLiteral("Velmora 5.0 · iOS 18.1"));
    EXPECT_TRUE(controller->isShowingPill());
    // A connected USB client puts up the LIVE pill.
    EXPECT_EQ(controller->statusPill()->label()->text(), QStringLiteral("LIVE"));

    // A raw MIDI command: the client transmits, then stops 0.1 s later.
    peer->sendFrame(KTDeviceFrameType::kPureMIDI, 0, velmora::test::hex("30 07 40"));
    // The isEmpty check keeps first() from running on an empty list while the rows update.
    ASSERT_TRUE(waitUntil([&] { return !rows().isEmpty() && rows().first().isTransmitting; }));
    // While a client transmits, the destination strip is in its transmitting mode too.
    EXPECT_TRUE(std::holds_alternative<KTDestinationStripView::Mode::transmitting>(viewModel().makeUIState().destination));
    ASSERT_TRUE(waitUntil([&] { return !rows().isEmpty() && !rows().first().isTransmitting; }));

    // Unplugging device 5 returns the panel to idle and takes the pill down.
    usbmuxd->detach(5);
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<Panel::idle>(controller->usbPanel()->state()); }));
    EXPECT_FALSE(controller->isShowingPill());
}

// True when no ancestor up to the window cuts the view off.
bool showsWhole(QWidget* view)
{
    // Maps the view's rectangle into each ancestor's coordinates in turn and fails when any
    // ancestor's own rect does not hold all of it. The walk stops after the window, so widgets
    // beyond it are not considered.
    for (QWidget* ancestor = view->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (!ancestor->rect().contains(QRect(view->mapTo(ancestor, QPoint(0, 0)), view->size())))
            return false;
        if (ancestor->isWindow())
            break;
    }
    return true;
}

TEST_F(WindowController, AScanListingManyDevicesGrowsThePanelsAndTheWindowInsteadOfCuttingRows)
{
    open();
    KTTransportPanelView* panel = controller->bluetoothPanel();
    // Five rows need more height than three, so the second round also checks that growth goes on
    // past the first.
    for (const int count : {3, 5}) {
        SCOPED_TRACE(count);
        QList<KTDiscoveredDevice> devices;
        for (int i = 0; i < count; ++i)
            devices.append(
                KTDiscoveredDevice{QString::number(i), QStringLiteral("Tamsel's iPad %1").arg(i), QStringLiteral("Velmora 5.0")});
        viewModel().setDiscoveredDevices(devices);
        viewModel().setBluetoothPhase(BluetoothPhase::scanning{});
        viewModel().publish();
        // Passes only once all count rows and the Cancel Scan button are visible and none of them
        // is cut off, within 10000 ms.
        const bool whole = waitUntil([&] {
            QList<QWidget*> shown;
            for (KTDeviceRow* row : panel->findChildren<KTDeviceRow*>()) {
                if (row->isVisible())
                    shown.append(row);
            }
            QWidget* cancel = buttonTitled(panel, QStringLiteral("Cancel Scan"));
            if (shown.size() != count || !cancel)
                return false;
            shown.append(cancel);
            return std::all_of(shown.begin(), shown.end(), showsWhole);
        }, 10000);
        EXPECT_TRUE(whole) << "panel " << panel->height() << ", window " << window->height();
        // The content view follows the window as it grows.
        EXPECT_EQ(controller->contentView()->size(), window->size());
    }
    // Showing the rows whole required the window to grow past its starting 528.
    EXPECT_GT(window->height(), 528);

    // The least size follows the content back down, and texts that wrap do not raise it.
    const std::vector<std::pair<const char*, BluetoothPhase>> others = {
        {"idle", BluetoothPhase::idle{}},
        {"off", BluetoothPhase::poweredOff{QStringLiteral("Bluetooth is off")}},
        {"failed", BluetoothPhase::failed{QStringLiteral("Tamsel's iPad Pro"),
                                          QStringLiteral("The device did not answer in time. Move it closer and try again."),
                                          QStringLiteral("Connection timed out (code 7)")}},
    };
    for (const auto& [name, phase] : others) {
        SCOPED_TRACE(name);
        viewModel().setBluetoothPhase(phase);
        viewModel().publish();
        // The panel's arranged views are captured once the phase is published and are waited on
        // until all of them show.
        const QList<QWidget*> content = panel->arrangedSubviews();
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(content.begin(), content.end(), [](QWidget* view) { return view->isVisible(); });
        }));
        // Posted layout requests are handled twice, so a request posted while handling the first
        // is also done before minimumSize is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Short content and the long wrapping failure texts both leave the minimum at the 880 x
        // 528 start size.
        EXPECT_EQ(window->minimumSize(), QSize(880, 528));
    }
}

// --- the bridge

class RecordingObserver : public KTConnectionEventObserver {
public:
    void connectionDidStartScanning() override { calls << QStringLiteral("scanning"); }
    void connectionDidStartConnectingToDeviceNamed(const std::optional<QString>& name) override
    {
        // A peripheral without a name is recorded as "(none)".
        calls << QStringLiteral("connecting ") + name.value_or(QStringLiteral("(none)"));
    }
    void connectionDidReceiveDeviceName(const QString& name) override { calls << QStringLiteral("name ") + name; }
    void connectionDidConnectBluetoothClient(const std::shared_ptr<VXClient>& client) override
    {
        // A client with no identifier records an empty suffix.
        calls << QStringLiteral("connected ") + client->uniqueIdentifier().value_or(QString());
    }
    void connectionDidDisconnectBluetooth() override { calls << QStringLiteral("disconnected"); }
    void connectionUSBClientsDidChange() override { calls << QStringLiteral("usb"); }
    QStringList calls;
};

TEST(ConnectionDelegateBridge, ForwardsEachHubCallbackAndInstallsItselfOnTheHub)
{
    RecordingObserver observer;
    KTCentralConnectionManager* hub = nullptr;
    // The bridge fetches its hub through this closure, so the null pointer set first, and the hub
    // assigned later, are each seen when install() runs.
    auto bridge = std::make_unique<KTConnectionDelegateBridge>(&observer, [&] { return hub; });
    bridge->install();  // no hub yet: nothing

    velmora::test::FakeBluetoothCentralFactory factory;
    VXCentralBluetoothManager manager(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.0"));
    auto named = factory.central()->makePeripheral(QStringLiteral("iPad"));
    auto unnamed = factory.central()->makePeripheral(QString());
    auto client = std::make_shared<VXBluetoothClient>();
    client->setUniqueIdentifier(QStringLiteral("C-1"));
    auto usb = std::make_shared<VXUSBClient>();

    // The expected list shows what gets forwarded: stopping a scan or a connection adds nothing,
    // and naming the unnamed peripheral adds nothing. Across didReceiveClient and the two finish
    // calls, one "connected C-1" appears. Each of the three USB callbacks adds "usb", even with a
    // null manager or client.
    bridge->VXCentralBluetoothManagerDidStartScanning(&manager);
    bridge->VXCentralBluetoothManagerDidStopScanning(&manager);
    bridge->VXCentralBluetoothManagerDidStartConnecting(&manager, named);
    bridge->VXCentralBluetoothManagerDidStartConnecting(&manager, unnamed);
    bridge->VXCentralBluetoothManagerDidStopConnecting(&manager, named);
    bridge->didDidReceiveConnectionNameForPerhipheral(&manager, named);
    bridge->didDidReceiveConnectionNameForPerhipheral(&manager, unnamed);
    bridge->didReceiveClient(&manager, client);
    bridge->VXCentralBluetoothManagerDidFinishConnection(&manager, nullptr);
    bridge->VXCentralBluetoothManagerDidFinishConnection(&manager, client);
    // The client received above is not reported for the named peripheral.
    EXPECT_EQ(bridge->clientForPeripheral(named), nullptr);
    bridge->didDisconnectFromClient(&manager, client);
    bridge->didConnectToUSBClient(nullptr, usb);
    bridge->didRefuseToConnectUSBClient(nullptr, usb);
    bridge->didDisconnectFromUSBClient(nullptr, nullptr);
    EXPECT_EQ(observer.calls, (QStringList{QStringLiteral("scanning"), QStringLiteral("connecting iPad"), QStringLiteral("connecting (none)"),
                                           QStringLiteral("name iPad"), QStringLiteral("connected C-1"), QStringLiteral("disconnected"),
                                           QStringLiteral("usb"), QStringLiteral("usb"), QStringLiteral("usb")}));

    // Installed on a hub, it leaves the hub's slots when it goes.
    const UnusedLoopbackPort closedPort;
    // The hub is built just as in the fixture's SetUp, since this test has no fixture.
    VXCordlinkServerConnectionManager::setLocalIPv4Port(closedPort.port());
    KTCentralCordlinkManager::setShared(std::make_unique<KTCentralCordlinkManager>(
        QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"), std::make_shared<KTFakeUsbMuxHub>(),
        VXCordlinkServerConnectionManager::Intervals{}));
    KTCentralConnectionManager::instantiateWithProductToSendOut(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"));
    hub = KTCentralConnectionManager::sharedInstance();
    bridge->install();
    EXPECT_EQ(hub->bluetoothDelegate(), bridge.get());
    EXPECT_EQ(hub->usbDelegate(), bridge.get());
    // Destroying the bridge empties both slots it filled.
    bridge.reset();
    EXPECT_EQ(hub->bluetoothDelegate(), nullptr);
    EXPECT_EQ(hub->usbDelegate(), nullptr);
    // Done here because there is no TearDown to release the framework.
    velmora::test::releaseFramework();
}

}  // namespace
