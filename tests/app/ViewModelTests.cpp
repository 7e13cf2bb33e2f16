// The view model through the real Bluetooth LE manager on the fake central, a meter on a test clock
// and the real notification centre.

#include "FakeBluetoothCentralFactory.h"
#include "FakeBluetoothPeripheral.h"
#include "QtPrinters.h"
#include "KTCentralViewModel.h"
#include "TestSupport.h"

#include "KTCentralThroughputMeter.h"
#include "KTCentralTransmissionManager.h"
#include "KTNotificationCenter.h"
#include "VXBluetoothClient.h"
#include "VXCentralBluetoothManager.h"
#include "VXUSBClient.h"

#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using velmora::test::FakeBluetoothCentralFactory;
using velmora::test::processEventsFor;
using velmora::test::waitUntil;

namespace {

// The phases compare by equality, so the expected texts must match what the view model builds
// character for character.
const QString kStartingUp = QStringLiteral("Bluetooth is starting up. This should only take a moment.");
const QString kPoweredOffMessage = QStringLiteral(
    "Turn Bluetooth on in the Bluetooth settings to discover iPads and iPhones running a Velmora app. USB stays available in "
    "the meantime.");
const QString kFailedMessage = QStringLiteral(
    "The device connected but didn't respond. Open the Velmora app on it and bring it to the foreground, then try again — or "
    "connect over USB.");

// The state and the optional device ID are stored as given; the connection name is the id followed
// by " name".
std::shared_ptr<VXUSBClient> usbClient(const QString& id, qint64 state, std::optional<std::uint32_t> deviceID = std::nullopt)
{
    auto client = std::make_shared<VXUSBClient>();
    client->setUniqueIdentifier(id);
    client->setConnectionName(id + QStringLiteral(" name"));
    client->setState(state);
    client->setDeviceID(deviceID);
    return client;
}

// Returned as the VXClient base type, the form the phases and notifications carry.
std::shared_ptr<VXClient> bluetoothClient(const QString& id)
{
    auto client = std::make_shared<VXBluetoothClient>();
    client->setUniqueIdentifier(id);
    client->setConnectionName(id);
    return client;
}

// Posts with no sender and the client under the "client" key of the user info.
void postTransmitting(const char* name, const std::shared_ptr<VXClient>& client)
{
    KTNotificationCenter::defaultCenter().post(QString::fromLatin1(name), nullptr,
                                               {{QStringLiteral("client"), QVariant::fromValue(client)}});
}

// Each test gets a new manager on the fake central and a view model built from services(). Every
// state the view model publishes is appended to published, so the tests count and inspect
// publishes.
class ViewModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = std::make_unique<VXCentralBluetoothManager>(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.0"));
        central = bluetooth.central();
        viewModel = std::make_unique<KTCentralViewModel>(services());
        viewModel->setOnChange([this](const KTCentralUIState& state) { published.append(state); });
    }

    KTCentralViewModel::Services services()
    {
        KTCentralViewModel::Services s;
        // The manager is looked up through this function on each use, so setting withManager to
        // false before start makes the view model see no manager.
        s.bluetoothManager = [this] { return withManager ? manager.get() : nullptr; };
        s.throughput = &meter;
        s.handoffUserDidDisconnect = [this] { ++handoffDisconnects; };
        return s;
    }

    // The manager powered on and the view model idle, as after a normal launch.
    void startPoweredOn()
    {
        // The report is handled and the refresh started. Then the central's calls and the
        // publishes are cleared, so each test asserts only on what follows.
        central->setState(KTBluetoothCentralState::PoweredOn);
        viewModel->start();
        ASSERT_TRUE(viewModel->bluetoothPhase().is<BluetoothPhase::idle>());
        central->clearCalls();
        published.clear();
    }

    void sendMessages(int count)
    {
        for (int i = 0; i < count; ++i)
            meter.recordController(7, 1, 0);
    }

    FakeBluetoothCentralFactory bluetooth;
    std::unique_ptr<VXCentralBluetoothManager> manager;
    velmora::test::FakeBluetoothCentral* central = nullptr;
    double now = 100.0;
    // The meter reads now, which no test changes, so its rate depends only on the messages
    // recorded.
    KTCentralThroughputMeter meter{[this] { return now; }};
    int handoffDisconnects = 0;
    bool withManager = true;
    std::unique_ptr<KTCentralViewModel> viewModel;
    QList<KTCentralUIState> published;
};

TEST_F(ViewModel, StartObservesTheManagerStateAndMapsEachReport)
{
    viewModel->start();
    // At launch the manager has not heard from the system yet: the refresh publishes, then start.
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(viewModel->bluetoothPhase(), BluetoothPhase(BluetoothPhase::unavailable{kStartingUp}));
    EXPECT_TRUE(viewModel->isRefreshing());
    // The periodic refresh publishes too, on a loaded machine in the middle of a row: the rows are
    // about what a report publishes, so it pauses until they are done.
    viewModel->setRefreshSuspended(true);
    // The refresh a report schedules is queued on the view model: a call queued after it runs after it.
    auto scheduledRefreshRan = [this] {
        bool ran = false;
        QMetaObject::invokeMethod(
            viewModel.get(), [&ran] { ran = true; }, Qt::QueuedConnection);
        return waitUntil([&] { return ran; });
    };

    // The rows show that PoweredOn turns unavailable or poweredOff into idle but leaves scanning,
    // failed and connected alone. Any other report replaces the phase, even a connected one.
    struct Row {
        KTBluetoothCentralState report;
        BluetoothPhase before;
        std::optional<BluetoothPhase> after;  // nothing: unchanged and nothing published
    };
    const BluetoothPhase connected = BluetoothPhase::connected{bluetoothClient(QStringLiteral("A")), QDateTime::currentDateTime()};
    const std::vector<Row> rows = {
        {KTBluetoothCentralState::PoweredOn, BluetoothPhase::unavailable{kStartingUp}, BluetoothPhase::idle{}},
        {KTBluetoothCentralState::PoweredOff, connected, BluetoothPhase::poweredOff{kPoweredOffMessage}},
        {KTBluetoothCentralState::PoweredOn, BluetoothPhase::poweredOff{kPoweredOffMessage}, BluetoothPhase::idle{}},
        {KTBluetoothCentralState::Resetting, BluetoothPhase::scanning{}, BluetoothPhase::unavailable{kStartingUp}},
        {KTBluetoothCentralState::Unsupported, BluetoothPhase::idle{},
         BluetoothPhase::unavailable{
             QStringLiteral("This computer doesn't support Bluetooth Low Energy. Connect your device over USB instead.")}},
        {KTBluetoothCentralState::Unauthorized, connected,
         BluetoothPhase::unavailable{QStringLiteral("Velmora Rezerud isn't authorized to use Bluetooth. Grant access by "
                                                    "adding your user to the bluetooth group, then log in again.")}},
        {KTBluetoothCentralState::PoweredOn, BluetoothPhase::scanning{}, std::nullopt},
        {KTBluetoothCentralState::PoweredOn, BluetoothPhase::failed{QStringLiteral("d"), QStringLiteral("m"), QStringLiteral("x")},
         std::nullopt},
        {KTBluetoothCentralState::PoweredOn, connected, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.report));
        viewModel->setBluetoothPhase(row.before);
        published.clear();
        // The fake central's state change reaches the view model through the manager's
        // observation.
        central->setState(row.report);
        // The observation only schedules the refresh.
        EXPECT_TRUE(published.isEmpty());
        ASSERT_TRUE(scheduledRefreshRan());
        EXPECT_EQ(viewModel->bluetoothPhase(), row.after.value_or(row.before));
        EXPECT_EQ(published.size(), row.after ? 1 : 0);
    }

    // After stop, neither state reports nor transmitting notices change the phase or publish.
    viewModel->setRefreshSuspended(false);
    ASSERT_TRUE(viewModel->isRefreshing());
    viewModel->stop();
    EXPECT_FALSE(viewModel->isRefreshing());
    viewModel->setBluetoothPhase(BluetoothPhase::idle{});
    published.clear();
    central->setState(KTBluetoothCentralState::PoweredOff);
    postTransmitting(KTCentralTransmissionManagerIsTransmitting, bluetoothClient(QStringLiteral("A")));
    processEventsFor(20);
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(viewModel->bluetoothPhase().is<BluetoothPhase::idle>());
}

// Each row starts from idle with no Handoff scan and one discovered device, then runs its setup.
// It then clears the central's calls and the Handoff disconnect count and records three messages
// before running the transition.
TEST_F(ViewModel, TransitionsApplyTheirEffectsAndCallTheManager)
{
    struct Row {
        const char* name;
        std::function<void()> before;
        std::function<void()> transition;
        BluetoothPhase after;
        QStringList centralCalls;
        int handoffDisconnects = 0;
        bool handoffScanAfter = false;
    };
    const auto client = bluetoothClient(QStringLiteral("A"));
    const KTDiscoveredDevice device{QStringLiteral("ID-1"), QStringLiteral("iPad"), QString()};
    const QString scan = QStringLiteral("scan ") + velmora::test::fakeBluetoothText(VXCentralBluetoothManager::velmoraServiceCBUUID());
    // The Handoff-begin notice sets the view model's Handoff-scan flag, as a later test checks.
    auto handoffScan = [] {
        KTNotificationCenter::defaultCenter().post(QStringLiteral("KTHandoffDidBeginNotification"));
    };
    // Builds a row setup that puts the view model in phase p.
    auto phase = [this](BluetoothPhase p) { return [this, p] { viewModel->setBluetoothPhase(p); }; };

    // During a Handoff scan, connect, scan-started and connecting leave the phase idle and keep
    // the flag; only connected ends it. A late disconnect leaves a failure or a new scan in place.
    // Cancel scan and user disconnect each forget the Handoff peer once.
    const std::vector<Row> rows = {
        {"user scan", phase(BluetoothPhase::failed{}), [this] { viewModel->userScan(); }, BluetoothPhase::scanning{}, {scan}},
        // The scan of the row before still runs.
        {"cancel scan", phase(BluetoothPhase::scanning{}), [this] { viewModel->cancelScan(); }, BluetoothPhase::idle{},
         {QStringLiteral("stopScan")}, 1},
        {"user disconnect", phase(BluetoothPhase::connected{client, {}}), [this] { viewModel->userDisconnect(); },
         BluetoothPhase::idle{}, {}, 1},
        {"use USB", phase(BluetoothPhase::failed{}), [this] { viewModel->useUSB(); }, BluetoothPhase::idle{}, {}},
        {"retry", phase(BluetoothPhase::failed{}), [this] { viewModel->retry(); }, BluetoothPhase::scanning{}, {scan}},
        {"connect to device", {}, [&] { viewModel->connectToDevice(device); }, BluetoothPhase::connecting{device.name}, {}},
        {"connect to device during a Handoff scan", handoffScan, [&] { viewModel->connectToDevice(device); }, BluetoothPhase::idle{},
         {}, 0, true},
        {"scan started", {}, [this] { viewModel->scanStarted(); }, BluetoothPhase::scanning{}, {}},
        {"scan started during a Handoff scan", handoffScan, [this] { viewModel->scanStarted(); }, BluetoothPhase::idle{}, {}, 0, true},
        {"connecting", {}, [this] { viewModel->connectingToDevice(std::nullopt); }, BluetoothPhase::connecting{}, {}},
        {"connecting during a Handoff scan", handoffScan, [this] { viewModel->connectingToDevice(QStringLiteral("iPad")); },
         BluetoothPhase::idle{}, {}, 0, true},
        {"device name while connecting", phase(BluetoothPhase::connecting{}),
         [this] { viewModel->receivedDeviceName(QStringLiteral("iPad")); }, BluetoothPhase::connecting{QStringLiteral("iPad")}, {}},
        {"device name while idle", {}, [this] { viewModel->receivedDeviceName(QStringLiteral("iPad")); }, BluetoothPhase::idle{}, {}},
        {"connected ends a Handoff scan", handoffScan, [&] { viewModel->connectedBluetoothClient(client); },
         BluetoothPhase::connected{client, {}}, {}},
        {"disconnected while connected", phase(BluetoothPhase::connected{client, {}}), [this] { viewModel->disconnectedBluetooth(); },
         BluetoothPhase::idle{}, {}},
        {"a late disconnect keeps the failure", phase(BluetoothPhase::failed{QStringLiteral("iPad"), QStringLiteral("m"), QStringLiteral("d")}),
         [this] { viewModel->disconnectedBluetooth(); }, BluetoothPhase::failed{QStringLiteral("iPad"), QStringLiteral("m"), QStringLiteral("d")},
         {}},
        {"a late disconnect keeps a new scan", phase(BluetoothPhase::scanning{}), [this] { viewModel->disconnectedBluetooth(); },
         BluetoothPhase::scanning{}, {}},
    };
    startPoweredOn();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        viewModel->setBluetoothPhase(BluetoothPhase::idle{});
        viewModel->setIsHandoffScan(false);
        viewModel->setDiscoveredDevices({device});
        if (row.before)
            row.before();
        central->clearCalls();
        handoffDisconnects = 0;
        sendMessages(3);
        row.transition();
        auto after = viewModel->bluetoothPhase();
        // The date of a connection is the moment it was reported.
        if (auto* connected = std::get_if<BluetoothPhase::connected>(&after)) {
            EXPECT_TRUE(connected->since.isValid());
            connected->since = {};
        }
        EXPECT_EQ(after, row.after);
        EXPECT_EQ(central->calls(), row.centralCalls);
        EXPECT_EQ(handoffDisconnects, row.handoffDisconnects);
        EXPECT_EQ(viewModel->isHandoffScan(), row.handoffScanAfter);
    }
}

TEST_F(ViewModel, ActionsThatEndALinkResetTheMeter)
{
    startPoweredOn();
    // Both actions run on the same fixture; four new messages before each make the reset visible
    // as 4 dropping to 0.
    for (const auto& action : std::vector<std::function<void()>>{[this] { viewModel->userDisconnect(); },
                                                                  [this] { viewModel->disconnectedBluetooth(); }}) {
        sendMessages(4);
        ASSERT_EQ(meter.messagesPerSecond(), 4);
        action();
        EXPECT_EQ(meter.messagesPerSecond(), 0);
    }
}

TEST_F(ViewModel, RetryKeepsTheWarningWhileNoScanCanStart)
{
    // A scan without a usable adapter finds nothing: the panel would read "Scanning…" for ever.
    for (const KTBluetoothCentralState state :
         {KTBluetoothCentralState::Unsupported, KTBluetoothCentralState::Unauthorized, KTBluetoothCentralState::PoweredOff}) {
        SCOPED_TRACE(static_cast<int>(state));
        central->setState(state);
        // Called directly so the warning is mapped at once, without waiting for the queued
        // refresh.
        viewModel->refreshBluetoothState();
        const BluetoothPhase warning = viewModel->bluetoothPhase();
        ASSERT_TRUE(warning.is<BluetoothPhase::unavailable>() || warning.is<BluetoothPhase::poweredOff>());
        central->clearCalls();
        published.clear();
        viewModel->retry();
        // Retry keeps the warning phase but still publishes it, and asks the central for nothing.
        EXPECT_EQ(viewModel->bluetoothPhase(), warning);
        ASSERT_FALSE(published.isEmpty());
        EXPECT_TRUE(std::holds_alternative<KTTransportPanelState::warning>(published.last().bluetooth));
        EXPECT_TRUE(central->calls().isEmpty());
    }
    // Bluetooth came on since the warning was shown: Retry scans.
    viewModel->setBluetoothPhase(BluetoothPhase::poweredOff{kPoweredOffMessage});
    central->setState(KTBluetoothCentralState::PoweredOn);
    central->clearCalls();
    viewModel->retry();
    EXPECT_TRUE(viewModel->bluetoothPhase().is<BluetoothPhase::scanning>());
    EXPECT_EQ(central->calls(),
              QStringList{QStringLiteral("scan ") + velmora::test::fakeBluetoothText(VXCentralBluetoothManager::velmoraServiceCBUUID())});
}

// With no manager, start leaves the phase idle, and scan, cancel and connect change nothing and
// publish nothing.
TEST_F(ViewModel, WithoutAManagerTheBluetoothTransitionsDoNothing)
{
    withManager = false;
    viewModel->start();
    EXPECT_TRUE(viewModel->bluetoothPhase().is<BluetoothPhase::idle>());
    viewModel->setBluetoothPhase(BluetoothPhase::failed{});
    published.clear();
    viewModel->userScan();
    viewModel->cancelScan();
    viewModel->connectToDevice(KTDiscoveredDevice{QStringLiteral("a"), QStringLiteral("b"), QString()});
    EXPECT_TRUE(viewModel->bluetoothPhase().is<BluetoothPhase::failed>());
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(handoffDisconnects, 0);
    // Disconnect still forgets the peer.
    viewModel->userDisconnect();
    EXPECT_EQ(handoffDisconnects, 1);
    EXPECT_TRUE(viewModel->bluetoothPhase().is<BluetoothPhase::idle>());
}

TEST_F(ViewModel, NotificationsOfFailureDiscoveryAndHandoff)
{
    startPoweredOn();
    KTNotificationCenter& center = KTNotificationCenter::defaultCenter();

    // Without user info the failure still reads well.
    viewModel->setIsHandoffScan(true);
    // The sender is the manager. Without user info the failure names "the device" and gives
    // "unknown error" as its detail; it also ends the Handoff scan and publishes once.
    center.post(QString::fromLatin1(KTCentralBluetoothConnectionFailedNotification), manager.get());
    EXPECT_EQ(viewModel->bluetoothPhase(),
              BluetoothPhase(BluetoothPhase::failed{QStringLiteral("the device"), kFailedMessage, QStringLiteral("unknown error")}));
    EXPECT_FALSE(viewModel->isHandoffScan());
    ASSERT_EQ(published.size(), 1);
    // A deviceName in the user info replaces "the device"; the detail still reads "unknown error"
    // with a diagnostic of 42 present.
    center.post(QString::fromLatin1(KTCentralBluetoothConnectionFailedNotification), manager.get(),
                {{QStringLiteral("deviceName"), QStringLiteral("iPad")}, {QStringLiteral("diagnostic"), 42}});
    EXPECT_EQ(viewModel->bluetoothPhase(),
              BluetoothPhase(BluetoothPhase::failed{QStringLiteral("iPad"), kFailedMessage, QStringLiteral("unknown error")}));

    // Discovery: the list follows in every phase, the window hears of it only while scanning.
    viewModel->setBluetoothPhase(BluetoothPhase::idle{});
    published.clear();
    // The manager is told to scan directly so the fake central's discovery reaches it.
    manager->scan();
    central->discover(central->makePeripheral(QStringLiteral("iPad Pro")));
    ASSERT_EQ(viewModel->discoveredDevices().size(), 1);
    EXPECT_EQ(viewModel->discoveredDevices().first().name, QStringLiteral("iPad Pro"));
    // The discovered list was updated while idle, but nothing was published.
    EXPECT_TRUE(published.isEmpty());
    viewModel->setBluetoothPhase(BluetoothPhase::scanning{});
    center.post(QString::fromLatin1(KTCentralBluetoothDiscoveryChangedNotification), manager.get());
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(std::get<KTTransportPanelState::scanning>(published.last().bluetooth).foundCount, 1);

    // Handoff: the list empties, the phase stays, nothing is published.
    published.clear();
    center.post(QStringLiteral("KTHandoffDidBeginNotification"));
    EXPECT_TRUE(viewModel->discoveredDevices().isEmpty());
    EXPECT_TRUE(viewModel->isHandoffScan());
    EXPECT_TRUE(viewModel->bluetoothPhase().is<BluetoothPhase::scanning>());
    EXPECT_TRUE(published.isEmpty());
}

// Transmitting clients are kept by unique identifier. twinOfA is a different object with A's
// identifier, so the set stays {A, B}, yet each of the three posts publishes.
TEST_F(ViewModel, TransmittingClientsByKeyAndNeverLeftBehindByAListChange)
{
    startPoweredOn();
    const auto usbA = usbClient(QStringLiteral("A"), 1);
    const auto twinOfA = usbClient(QStringLiteral("A"), 1);
    const auto usbB = usbClient(QStringLiteral("B"), 1);
    viewModel->updateUSBClients({usbA, usbB});
    published.clear();

    postTransmitting(KTCentralTransmissionManagerIsTransmitting, usbA);
    postTransmitting(KTCentralTransmissionManagerIsTransmitting, twinOfA);
    postTransmitting(KTCentralTransmissionManagerIsTransmitting, usbB);
    EXPECT_EQ(viewModel->transmittingClients(), (QSet<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(published.size(), 3);
    const auto& rows = std::get<KTTransportPanelState::connected>(published.last().usb).clients;
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].isTransmitting && rows[1].isTransmitting);

    // A key not in the set: nothing removed, still published. Bad user info: ignored.
    postTransmitting(KTCentralTransmissionManagerStoppedTransmitting, usbClient(QStringLiteral("C"), 1));
    EXPECT_EQ(published.size(), 4);
    KTNotificationCenter::defaultCenter().post(QString::fromLatin1(KTCentralTransmissionManagerStoppedTransmitting), nullptr,
                                               {{QStringLiteral("client"), QStringLiteral("A")}});
    KTNotificationCenter::defaultCenter().post(QString::fromLatin1(KTCentralTransmissionManagerStoppedTransmitting));
    EXPECT_EQ(published.size(), 4);
    EXPECT_EQ(viewModel->transmittingClients().size(), 2);

    // B is unplugged and its "stopped" post never comes: the list change drops its key.
    viewModel->updateUSBClients({usbA});
    EXPECT_EQ(viewModel->transmittingClients(), QSet<QString>{QStringLiteral("A")});
    // So does the end of a Bluetooth link for its client.
    const auto phone = bluetoothClient(QStringLiteral("P"));
    viewModel->connectedBluetoothClient(phone);
    postTransmitting(KTCentralTransmissionManagerIsTransmitting, phone);
    EXPECT_TRUE(viewModel->transmittingClients().contains(QStringLiteral("P")));
    viewModel->disconnectedBluetooth();
    EXPECT_EQ(viewModel->transmittingClients(), QSet<QString>{QStringLiteral("A")});
}

TEST_F(ViewModel, USBClientsKeepTheAcceptedOnesAndTheirFirstSeenDates)
{
    // R, the client with state 2, is left out, and the kept clients stay in the order given.
    viewModel->updateUSBClients({usbClient(QStringLiteral("A"), 1, 7), usbClient(QStringLiteral("R"), 2, 8),
                                 usbClient(QStringLiteral("L"), 1)});
    ASSERT_EQ(viewModel->usbClients().size(), 2);
    EXPECT_EQ(viewModel->usbClients()[0]->uniqueIdentifier(), QStringLiteral("A"));
    EXPECT_EQ(viewModel->usbClients()[1]->uniqueIdentifier(), QStringLiteral("L"));
    // Connection dates are keyed by device ID, and only clients that have an ID get one.
    EXPECT_EQ(viewModel->usbConnectedSince().keys(), QList<std::uint32_t>{7});
    const QDateTime first = viewModel->usbConnectedSince().value(7);
    ASSERT_EQ(published.size(), 1);

    viewModel->updateUSBClients({usbClient(QStringLiteral("A"), 1, 7)});
    // A client still present keeps its first date.
    EXPECT_EQ(viewModel->usbConnectedSince().value(7), first);
    viewModel->updateUSBClients({});
    EXPECT_TRUE(viewModel->usbConnectedSince().isEmpty());
    QThread::msleep(2);  // a later plug-in gets a later date
    viewModel->updateUSBClients({usbClient(QStringLiteral("A"), 1, 7)});
    // Removing the client dropped its date, so plugging it in again after a short sleep records a
    // later one.
    EXPECT_GT(viewModel->usbConnectedSince().value(7), first);
}

TEST_F(ViewModel, RefreshPublishesTheRateAndPausesWhileSuspended)
{
    startPoweredOn();
    viewModel->updateUSBClients({usbClient(QStringLiteral("A"), 1)});
    sendMessages(5);
    published.clear();
    // The periodic refresh publishes the destination strip as transmitting, with the app name and
    // the meter's rate of 5.
    ASSERT_TRUE(waitUntil([&] { return !published.isEmpty(); }));
    EXPECT_EQ(published.last().destination,
              KTDestinationStripView::Mode(KTDestinationStripView::Mode::transmitting{QStringLiteral("Velmora Rezerud"), 5}));

    viewModel->setRefreshSuspended(true);
    EXPECT_FALSE(viewModel->isRefreshing());
    published.clear();
    // Two full refresh intervals plus 50 ms pass without a single publish.
    processEventsFor(2 * KTCentralViewModel::kRefreshIntervalMs + 50);
    EXPECT_TRUE(published.isEmpty());
    // Back on screen: the current state at once, and the refresh again.
    viewModel->setRefreshSuspended(false);
    // Resuming publishes the current state once, straight away.
    EXPECT_EQ(published.size(), 1);
    EXPECT_TRUE(viewModel->isRefreshing());
}

TEST_F(ViewModel, PublishFromAnotherThreadArrivesOnTheMainThreadAndNotAfterTheViewModelIsGone)
{
    QThread* deliveredOn = nullptr;
    viewModel->setOnChange([&](const KTCentralUIState&) { deliveredOn = QThread::currentThread(); });
    // The publish made on another thread is not delivered before that thread ends; it arrives once
    // the main thread's event loop runs.
    std::thread([&] { viewModel->publish(); }).join();
    EXPECT_EQ(deliveredOn, nullptr);
    ASSERT_TRUE(waitUntil([&] { return deliveredOn != nullptr; }));
    EXPECT_EQ(deliveredOn, QThread::currentThread());

    deliveredOn = nullptr;
    std::thread([&] { viewModel->publish(); }).join();
    // A publish still queued when the view model is destroyed is never delivered.
    viewModel.reset();
    processEventsFor(20);
    EXPECT_EQ(deliveredOn, nullptr);
}

}  // namespace
