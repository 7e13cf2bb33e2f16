/*
 * Tests the hub that gathers clients from the USB manager, which runs on a fake usbmuxd, and from
 * the Bluetooth LE manager. The hub judges each client by API version and unique identifier,
 * reports it to a recording delegate, raises alerts and posts handoff notifications. SetUp
 * installs the shared USB manager before the hub, so the hub finds it and takes its delegate slot;
 * TearDown releases both. A USB client app is a FramePeer that sends a device-info frame, and the
 * hub's central-info reply marks the point where that description has been judged. Accepted
 * clients post a connected notification and stamp a last-connected date in user defaults; refused
 * ones do neither.
 */
#include "ClientMessageFixtures.h"
#include "UsbClientFixtures.h"
#include "FakeAlertPresenter.h"
#include "FakeBluetoothCentral.h"
#include "FakeBluetoothCentralFactory.h"
#include "FakeBluetoothPeripheral.h"
#include "FramePeer.h"
#include "FrameworkSupport.h"
#include "KTCentralConnectionManager.h"
#include "KTCentralCordlinkManager.h"
#include "KTCentralTransmissionManager.h"
#include "KTDeviceChannel.h"
#include "KTDeviceFrameHeader.h"
#include "KTFakeUsbMuxHub.h"
#include "KTNotificationCenter.h"
#include "KTUserDefaults.h"
#include "PlistFixtures.h"
#include "RecordingHubDelegate.h"
#include "TestSupport.h"
#include "UsbPlugIn.h"
#include "UsbTestPorts.h"
#include "VXBluetoothClient.h"
#include "VXCentralBluetoothManager.h"
#include "VXUSBClient.h"

#include <QLocalSocket>

#include <gtest/gtest.h>

#include <vector>

using velmora::test::clientDescription;
using velmora::test::FakeAlertPresenter;
using velmora::test::FakeBluetoothLog;
using velmora::test::FakeBluetoothPeripheral;
using velmora::test::FramePeer;
using velmora::test::hex;
using velmora::test::RecordingHubDelegate;
using velmora::test::usbClientRecord;
using velmora::test::waitUntil;

namespace {

// The user-defaults key for the date of the last accepted connection; tests remove it and then
// check whether a description set it again.
const QString kMarkerKey = QString::fromLatin1(KTCentralConnectionManager::kLastConnectedAtKey);

// The hub with its USB manager on a fake usbmuxd: each client app is a FramePeer on the far end of
// a device's stream.
class ConnectionHub : public ::testing::Test {
protected:
    // First, so that it is let go last.
    UnusedLoopbackPort closedPort;

    void SetUp() override
    {
        // Points the cordlink server side at the port closedPort keeps unused, so nothing answers
        // there during the test.
        VXCordlinkServerConnectionManager::setLocalIPv4Port(closedPort.port());
        // Each test starts with no last-connected date, so a valid date afterwards can only come
        // from that test.
        KTUserDefaults::standardUserDefaults().removeObjectForKey(kMarkerKey);
        KTAlertPresenter::setShared(alerts);
        // A short rescan interval, so devices the fake usbmuxd attaches are picked up within the
        // tests' waits.
        VXCordlinkServerConnectionManager::Intervals intervals;
        intervals.rescan = 0.05;
        // The USB manager must exist before the hub is instantiated, so that the hub becomes its
        // delegate, as the first test checks.
        KTCentralCordlinkManager::setShared(
            std::make_unique<KTCentralCordlinkManager>(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"), usbmuxd, intervals));
        KTCentralConnectionManager::instantiateWithProductToSendOut(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"));
        // Every USB delegate call is recorded as a method name with its client, which the tests
        // read through calls, count and clientsOf.
        hub().setUsbDelegate(&events);
        // Both handoff notifications are appended by name to posts in the order they arrive;
        // postsOf counts one name.
        for (const char* name : {KTHandoffMacClientConnectedNotification, KTHandoffMacClientDisconnectedNotification}) {
            observers.push_back(KTNotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), nullptr, [this](const KTNotification& notification) { posts.append(notification.name); }));
        }
    }

    void TearDown() override
    {
        observers.clear();
        velmora::test::releaseFramework();
    }

    static KTCentralConnectionManager& hub() { return *KTCentralConnectionManager::sharedInstance(); }

    // Attaches a device with this ID on the fake usbmuxd and returns the client end of its stream,
    // or null; callers assert that it is there.
    std::unique_ptr<FramePeer> connectDevice(std::uint32_t deviceID) { return velmora::test::connectUsbDevice(*usbmuxd, deviceID); }

    // Sends a description and waits until it was answered and judged (or ignored).
    void describe(FramePeer& peer, const QByteArray& description)
    {
        // The hub answers every description, even one it ignores or refuses, so waiting for
        // exactly one more central-info frame also waits for the judgement.
        const qsizetype answers = peer.framesOfType(KTDeviceFrameType::kCentralInfo).size();
        peer.sendFrame(KTDeviceFrameType::kDeviceInfo, 0, description);
        // A failed ASSERT here returns only from this helper, which is why callers wrap describe
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil([&] { return peer.framesOfType(KTDeviceFrameType::kCentralInfo).size() == answers + 1; }));
    }

    std::shared_ptr<VXBluetoothClient> bluetoothClient(const QString& uniqueIdentifier)
    {
        // Version 2.1 is accepted. Each peripheral gets a fresh UUID, so two clients never share
        // one unless a test sets it.
        auto client = std::make_shared<VXBluetoothClient>();
        client->setUniqueIdentifier(uniqueIdentifier);
        client->setApiVersion(QStringLiteral("2.1"));
        client->setPeripheral(std::make_shared<FakeBluetoothPeripheral>(std::make_shared<FakeBluetoothLog>(),
                                                                        QStringLiteral("iPad"), QUuid::createUuid()));
        return client;
    }

    int postsOf(const char* name) const { return static_cast<int>(posts.count(QString::fromLatin1(name))); }

    std::shared_ptr<KTFakeUsbMuxHub> usbmuxd = std::make_shared<KTFakeUsbMuxHub>();
    velmora::test::FakeBluetoothCentralFactory bluetooth;
    // Installed as the shared presenter in SetUp. answer(0) closes the open alert, after which a
    // new refusal raises a new one.
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    RecordingHubDelegate events;
    QStringList posts;
    std::vector<KTObserverToken> observers;
};

TEST_F(ConnectionHub, StartsEmptyAndTakesTheUsbManagersDelegateSlot)
{
    EXPECT_TRUE(hub().clients().isEmpty());
    EXPECT_EQ(KTCentralCordlinkManager::shared()->delegate(), &hub());
    EXPECT_EQ(VXCentralBluetoothManager::sharedInstance()->delegate(), &hub());

    // A later hub takes over the one USB manager; the earlier hub, going away, leaves it alone.
    KTCentralCordlinkManager* usb = KTCentralCordlinkManager::shared();
    // A second call builds a new hub: the USB manager stays the same object, and its delegate
    // moves to the new hub.
    KTCentralConnectionManager::instantiateWithProductToSendOut(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"));
    EXPECT_EQ(KTCentralCordlinkManager::shared(), usb);
    EXPECT_EQ(usb->delegate(), &hub());

    // With the shared hub set to null, the USB manager is left with no delegate rather than a
    // pointer to the hub that is gone.
    KTCentralConnectionManager::setSharedInstance(nullptr);
    EXPECT_FALSE(KTCentralConnectionManager::sharedInstance());
    EXPECT_FALSE(usb->delegate());
}

TEST_F(ConnectionHub, ApiVersionsUpToTwoPointOneAreAcceptedNewerOnesRefusedWithAnAlert)
{
    struct Case {
        std::optional<QString> apiVersion;
        bool accepted;
    };
    // "2.1.0" counts as 2.1 and a missing version is accepted; only versions newer than 2.1, here
    // "2.2" and "3", are refused.
    const Case cases[] = {{"2.1", true}, {"2.0", true}, {"2.1.0", true}, {std::nullopt, true}, {"2.2", false}, {"3", false}};
    std::vector<std::unique_ptr<FramePeer>> peers;
    std::uint32_t deviceID = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apiVersion.value_or(QStringLiteral("(absent)")).toStdString());
        // Device IDs run from 1 and identifiers are U1, U2 and so on, so no case duplicates an
        // earlier accepted client.
        ++deviceID;
        events.calls.clear();
        const qsizetype alertsBefore = alerts->alerts().size();
        // A second's margin before the description is sent; an accepted case's marker must be no
        // earlier than this.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // Removed before each case, so a refused case can be seen to leave the marker unset.
        KTUserDefaults::standardUserDefaults().removeObjectForKey(kMarkerKey);
        const int connectedBefore = postsOf(KTHandoffMacClientConnectedNotification);
        peers.push_back(connectDevice(deviceID));
        ASSERT_TRUE(peers.back());
        ASSERT_NO_FATAL_FAILURE(describe(*peers.back(), clientDescription(usbClientRecord(c.apiVersion, QStringLiteral("U%1").arg(deviceID)))));

        // Each description gives exactly one delegate call, either connected or refused.
        ASSERT_EQ(events.calls.size(), 1);
        const auto client = events.calls.first().client;
        EXPECT_EQ(client->deviceID(), deviceID);
        EXPECT_EQ(client->channel(), KTCentralCordlinkManager::shared()->connectionManager().channelWithDeviceID(deviceID));
        EXPECT_EQ(events.calls.first().method, c.accepted ? "connected" : "refused");
        EXPECT_EQ(hub().clients().contains(client), c.accepted);
        EXPECT_EQ(hub().isAcceptedClient(client), c.accepted);
        // A client refused for its version stays in state 0; the placeholder test below shows
        // state 2 for a description with no client record.
        EXPECT_EQ(client->state(), c.accepted ? 1 : 0);
        EXPECT_EQ(alerts->alerts().size(), alertsBefore + (c.accepted ? 0 : 1));
        EXPECT_EQ(postsOf(KTHandoffMacClientConnectedNotification), connectedBefore + (c.accepted ? 1 : 0));
        const QDateTime marker = KTUserDefaults::standardUserDefaults().dateForKey(kMarkerKey);
        EXPECT_EQ(marker.isValid(), c.accepted);
        if (c.accepted) {
            EXPECT_GE(marker, before);
            EXPECT_EQ(hub().usbClientWithDeviceID(deviceID), client);
        }
        // Closes the alert so the next refused case raises its own, instead of being folded into
        // the one still open.
        alerts->answer(0);
    }
    // The four accepted cases (2.1, 2.0, 2.1.0, absent) stay listed because their peers are kept
    // open in peers.
    EXPECT_EQ(hub().usbClients().size(), 4);
    EXPECT_EQ(alerts->alerts().last().messageText, QStringLiteral("Update required."));

    // A client describing itself over and over while the alert is open: refused each time, one alert.
    auto insistent = connectDevice(50);
    ASSERT_TRUE(insistent);
    events.calls.clear();
    const qsizetype alertsBefore = alerts->alerts().size();
    // Three refusals while one alert is open give three refused calls but only one alert.
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(describe(*insistent, clientDescription(usbClientRecord("2.2", "INSISTENT"))));
    EXPECT_EQ(events.count("refused"), 3);
    EXPECT_EQ(alerts->alerts().size(), alertsBefore + 1);
    alerts->answer(0);
    // Once that alert is answered, the next refusal raises a second one.
    ASSERT_NO_FATAL_FAILURE(describe(*insistent, clientDescription(usbClientRecord("2.2", "INSISTENT"))));
    EXPECT_EQ(alerts->alerts().size(), alertsBefore + 2);
}

TEST_F(ConnectionHub, DuplicatesAreIgnoredOrRefusedButNeverListedTwice)
{
    auto first = connectDevice(1);
    ASSERT_TRUE(first);
    ASSERT_NO_FATAL_FAILURE(describe(*first, clientDescription(usbClientRecord("2.1", "SAME"))));
    ASSERT_EQ(events.clientsOf("connected").size(), 1);
    const auto listed = events.clientsOf("connected").first();

    // The same device describing itself again: answered, nothing else.
    ASSERT_NO_FATAL_FAILURE(describe(*first, clientDescription(usbClientRecord("2.1", "OTHER"))));
    EXPECT_EQ(events.calls.size(), 1);
    EXPECT_EQ(hub().clients(), QList<std::shared_ptr<VXClient>>{listed});

    // Another device under the same unique identifier: refused, so that it is not taken for connected.
    auto second = connectDevice(2);
    ASSERT_TRUE(second);
    // Device 2 reuses the identifier "SAME" and is refused; the listed client stays the one from
    // device 1.
    ASSERT_NO_FATAL_FAILURE(describe(*second, clientDescription(usbClientRecord("2.1", "SAME"))));
    ASSERT_EQ(events.clientsOf("refused").size(), 1);
    EXPECT_EQ(events.clientsOf("refused").first()->deviceID(), 2u);
    EXPECT_EQ(hub().clients().size(), 1);

    // So is a USB client whose identifier a Bluetooth LE client holds; a Bluetooth LE client is
    // listed whatever its identifier.
    const auto overBluetooth = bluetoothClient(QStringLiteral("WIRELESS"));
    hub().didReceiveClient(VXCentralBluetoothManager::sharedInstance(), overBluetooth);
    const auto bluetoothTwin = bluetoothClient(QStringLiteral("SAME"));
    hub().didReceiveClient(VXCentralBluetoothManager::sharedInstance(), bluetoothTwin);
    EXPECT_EQ(hub().bluetoothClients().size(), 2);
    auto third = connectDevice(3);
    ASSERT_TRUE(third);
    // The identifier "WIRELESS" belongs to a Bluetooth client, so this USB client is refused and
    // the USB list stays at one.
    ASSERT_NO_FATAL_FAILURE(describe(*third, clientDescription(usbClientRecord("2.1", "WIRELESS"))));
    EXPECT_EQ(events.clientsOf("refused").size(), 2);
    EXPECT_EQ(hub().usbClients().size(), 1);

    // An empty identifier is nobody's duplicate.
    auto fourth = connectDevice(4);
    auto fifth = connectDevice(5);
    ASSERT_TRUE(fourth && fifth);
    // Two empty identifiers are both accepted: the USB list grows from one to three, and the
    // refused count stays at two.
    ASSERT_NO_FATAL_FAILURE(describe(*fourth, clientDescription(usbClientRecord("2.1", ""))));
    ASSERT_NO_FATAL_FAILURE(describe(*fifth, clientDescription(usbClientRecord("2.1", ""))));
    EXPECT_EQ(hub().usbClients().size(), 3);
    EXPECT_EQ(events.clientsOf("refused").size(), 2);
}

TEST_F(ConnectionHub, DescriptionWithoutClientRecordLeavesARefusedPlaceholderUntilItsChannelEnds)
{
    auto peer = connectDevice(9);
    ASSERT_TRUE(peer);
    // A property list with only productID and no usbClient record.
    ASSERT_NO_FATAL_FAILURE(describe(*peer, velmora::test::plistXml(QVariantMap{{"productID", "com.velmoraapps.zuzezi"}})));
    ASSERT_EQ(events.clientsOf("refused").size(), 1);
    const auto placeholder = events.clientsOf("refused").first();
    // State 2 and an update message naming the product from SetUp, unlike a version refusal, which
    // leaves state 0.
    EXPECT_EQ(placeholder->state(), 2);
    EXPECT_EQ(placeholder->errorMessage(), QStringLiteral("Velmora Rezerud needs to be updated to connect to this client."));
    // The placeholder is listed among USB clients and found by its device ID, yet it is not
    // accepted, posts nothing and sets no marker.
    EXPECT_EQ(hub().usbClients(), QList<std::shared_ptr<VXUSBClient>>{placeholder});
    EXPECT_EQ(hub().usbClientWithDeviceID(9u), placeholder);
    EXPECT_FALSE(hub().isAcceptedClient(placeholder));
    EXPECT_EQ(postsOf(KTHandoffMacClientConnectedNotification), 0);
    EXPECT_FALSE(KTUserDefaults::standardUserDefaults().dateForKey(kMarkerKey).isValid());

    // Its messages are dropped, and a further description changes nothing.
    peer->sendFrame(KTDeviceFrameType::kSyncData, 0, velmora::test::oneControlConfiguration());
    ASSERT_NO_FATAL_FAILURE(describe(*peer, clientDescription(usbClientRecord("2.1", "LATE"))));
    EXPECT_FALSE(placeholder->configuration());
    // The late description is answered but adds no delegate call.
    EXPECT_EQ(events.calls.size(), 1);

    // Closing the channel removes the placeholder and posts a disconnected notification, although
    // no connected one was ever posted.
    peer->close();
    ASSERT_TRUE(waitUntil([&] { return events.count("disconnected") == 1; }));
    EXPECT_EQ(events.clientsOf("disconnected").first(), placeholder);
    EXPECT_TRUE(hub().clients().isEmpty());
    EXPECT_EQ(postsOf(KTHandoffMacClientDisconnectedNotification), 1);
}

TEST_F(ConnectionHub, ClientLeavesWithItsChannelOrDeviceAndItsIndicatorEnds)
{
    struct Case {
        const char* name;
        std::function<void(KTFakeUsbMuxHub&, FramePeer&, std::uint32_t)> end;
    };
    // The three ways a USB client can end: the client closes the socket, sends an end-of-stream
    // frame, or the device is detached.
    const Case cases[] = {
        {"channel closed by the client", [](KTFakeUsbMuxHub&, FramePeer& peer, std::uint32_t) { peer.close(); }},
        {"end of stream", [](KTFakeUsbMuxHub&, FramePeer& peer, std::uint32_t) { peer.sendFrame(KTDeviceFrameType::kEndOfStream, 0); }},
        {"device detached", [](KTFakeUsbMuxHub& usbmuxd, FramePeer&, std::uint32_t deviceID) { usbmuxd.detach(deviceID); }},
    };
    // Each case uses a new device, 21 to 23, and identifier, so none is a duplicate of the last.
    std::uint32_t deviceID = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++deviceID;
        events.calls.clear();
        // Cleared per case, so the final comparison covers exactly this case's connected and
        // disconnected posts.
        posts.clear();
        auto peer = connectDevice(deviceID);
        ASSERT_TRUE(peer);
        ASSERT_NO_FATAL_FAILURE(describe(*peer, clientDescription(usbClientRecord("2.1", QStringLiteral("L%1").arg(deviceID)))));
        const auto client = hub().usbClientWithDeviceID(deviceID);
        ASSERT_TRUE(client);
        // A change command starts the client's indicator (no MIDI needed for that).
        peer->sendFrame(KTDeviceFrameType::kChangeData, 0, QByteArrayLiteral("{}"));
        ASSERT_TRUE(waitUntil([] { return KTCentralTransmissionManager::sharedInstance()->timerCount() == 1; }));

        c.end(*usbmuxd, *peer, deviceID);
        ASSERT_TRUE(waitUntil([&] { return events.count("disconnected") == 1; }));
        EXPECT_EQ(events.clientsOf("disconnected").first(), client);
        EXPECT_TRUE(hub().clients().isEmpty());
        // The client's timer ends with it, whichever way it left.
        EXPECT_EQ(KTCentralTransmissionManager::sharedInstance()->timerCount(), 0u);
        EXPECT_EQ(posts, (QStringList{KTHandoffMacClientConnectedNotification, KTHandoffMacClientDisconnectedNotification}));
    }
    // A channel that never described itself still reports its end, with no client.
    events.calls.clear();
    // Device 99 never sends a description; closing its channel still gives one disconnected call,
    // with a null client.
    auto silent = connectDevice(99);
    ASSERT_TRUE(silent);
    silent->close();
    ASSERT_TRUE(waitUntil([&] { return events.count("disconnected") == 1; }));
    EXPECT_FALSE(events.calls.first().client);
}

TEST_F(ConnectionHub, BluetoothClientsAreListedFoundByPeripheralAndRemovedWhenTheirLinkEnds)
{
    // Records which Bluetooth manager callbacks the hub passes on to the application's delegate.
    struct Forwarded : VXCentralBluetoothManagerDelegate {
        QStringList calls;
        void VXCentralBluetoothManagerDidStartScanning(VXCentralBluetoothManager*) override { calls << "startScanning"; }
        void VXCentralBluetoothManagerDidStopScanning(VXCentralBluetoothManager*) override { calls << "stopScanning"; }
        void VXCentralBluetoothManagerDidStartConnecting(VXCentralBluetoothManager*, const std::shared_ptr<KTBluetoothPeripheral>&) override
        {
            calls << "startConnecting";
        }
        void VXCentralBluetoothManagerDidStopConnecting(VXCentralBluetoothManager*, const std::shared_ptr<KTBluetoothPeripheral>&) override
        {
            calls << "stopConnecting";
        }
        void didDidReceiveConnectionNameForPerhipheral(VXCentralBluetoothManager*, const std::shared_ptr<KTBluetoothPeripheral>&) override
        {
            calls << "connectionName";
        }
        void didReceiveClient(VXCentralBluetoothManager*, const std::shared_ptr<VXBluetoothClient>&) override { calls << "client"; }
        void VXCentralBluetoothManagerDidFinishConnection(VXCentralBluetoothManager*, const std::shared_ptr<VXBluetoothClient>&) override
        {
            calls << "finished";
        }
        void didDisconnectFromClient(VXCentralBluetoothManager*, const std::shared_ptr<VXBluetoothClient>& client) override
        {
            calls << (client ? "disconnected" : "disconnected (none)");
        }
        std::shared_ptr<VXBluetoothClient> clientForPeripheral(const std::shared_ptr<KTBluetoothPeripheral>&) override
        {
            calls << "clientForPeripheral";
            return nullptr;
        }
    } application;
    hub().setBluetoothDelegate(&application);
    VXCentralBluetoothManager* manager = VXCentralBluetoothManager::sharedInstance();
    const auto client = bluetoothClient(QStringLiteral("B1"));

    // The hub is called directly as the manager's delegate. The expected list shows that
    // didReceiveClient is not passed on, while the other callbacks are.
    hub().VXCentralBluetoothManagerDidStartScanning(manager);
    hub().VXCentralBluetoothManagerDidStartConnecting(manager, client->peripheral());
    hub().VXCentralBluetoothManagerDidStopConnecting(manager, client->peripheral());
    hub().didDidReceiveConnectionNameForPerhipheral(manager, client->peripheral());
    hub().didReceiveClient(manager, client);
    hub().VXCentralBluetoothManagerDidFinishConnection(manager, client);
    hub().VXCentralBluetoothManagerDidStopScanning(manager);
    EXPECT_EQ(application.calls,
              (QStringList{"startScanning", "startConnecting", "stopConnecting", "connectionName", "finished", "stopScanning"}));
    EXPECT_EQ(hub().bluetoothClients(), QList<std::shared_ptr<VXBluetoothClient>>{client});
    EXPECT_TRUE(hub().isAcceptedClient(client));
    // The hub finds clients by peripheral without asking the application; an unknown peripheral
    // and null both give null.
    EXPECT_EQ(hub().clientForPeripheral(client->peripheral()), client);
    EXPECT_FALSE(hub().clientForPeripheral(bluetoothClient("B2")->peripheral()));
    EXPECT_FALSE(hub().clientForPeripheral(nullptr));
    // Bluetooth acceptance also sets the marker and posts one connected notification.
    EXPECT_TRUE(KTUserDefaults::standardUserDefaults().dateForKey(kMarkerKey).isValid());
    EXPECT_EQ(postsOf(KTHandoffMacClientConnectedNotification), 1);

    // A second handshake on the link: the new record takes the place of the first.
    auto again = bluetoothClient(QStringLiteral("B1"));
    // A new record on the same peripheral replaces the first in the list; it is not added beside
    // it.
    again->setPeripheral(client->peripheral());
    hub().didReceiveClient(manager, again);
    EXPECT_EQ(hub().bluetoothClients(), QList<std::shared_ptr<VXBluetoothClient>>{again});

    application.calls.clear();
    // All three disconnects are forwarded and posted, including the one for a client no longer
    // listed and the one for null.
    hub().didDisconnectFromClient(manager, again);
    hub().didDisconnectFromClient(manager, client);  // never listed any more: still forwarded and posted
    hub().didDisconnectFromClient(manager, nullptr);
    EXPECT_EQ(application.calls, (QStringList{"disconnected", "disconnected", "disconnected (none)"}));
    EXPECT_TRUE(hub().clients().isEmpty());
    EXPECT_EQ(postsOf(KTHandoffMacClientDisconnectedNotification), 3);
    EXPECT_FALSE(hub().isAcceptedClient(again));

    // A client newer than the API is not listed.
    auto newer = bluetoothClient(QStringLiteral("B3"));
    // 2.2 is newer than 2.1: the client is not listed and raises this test's first alert.
    newer->setApiVersion(QStringLiteral("2.2"));
    hub().didReceiveClient(manager, newer);
    EXPECT_TRUE(hub().clients().isEmpty());
    EXPECT_EQ(alerts->alerts().size(), 1);
    // The hub's pointer is cleared because application is a local that ends with this test.
    hub().setBluetoothDelegate(nullptr);
}

}  // namespace
