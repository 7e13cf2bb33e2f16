// The Bluetooth LE manager on the fake central: scanning, connecting, the handshake, the client's
// messages through to the MIDI they cause (read from the memory MIDI backend), and the ends of a link.

#include "BluetoothClientService.h"
#include "ClientMessageFixtures.h"
#include "FakeAlertPresenter.h"
#include "FakeBluetoothCentralFactory.h"
#include "FakeBluetoothPeripheral.h"
#include "KTCentralTransmissionManager.h"
#include "KTConnectionTypeConfiguration.h"
#include "KTInputLimits.h"
#include "KTLogCapture.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIManager.h"
#include "KTNotificationCenter.h"
#include "MemoryMidiBackend.h"
#include "RecordingManagerDelegate.h"
#include "StringExtraction.h"
#include "TestSupport.h"
#include "VXCentralBluetoothConnection.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// The client's handshake payload, sent as type 0 on the in characteristic. Its apiVersion equals
// the one the manager answers with, and its uniqueIdentifier is what SessionFromHandshakeToMidi
// reads back from the client.
const QByteArray kPadDescription = R"({"type":"VXBluetoothClient","connectionName":"Pad","apiVersion":"2.1","uniqueIdentifier":"pad-1"})";

// Adds control 2: control change 30.
QByteArray addControl2()
{
    // A change command's payload, sent as type 2. One changed wrapper with numeric ID 2 holds one
    // container sending control change 30, so control 2 at the top comes out as B0 1E 7F (0x1E is
    // 30).
    return QJsonDocument(QJsonObject::fromVariantMap({{QStringLiteral("changeType"), 2},
                                                      {QStringLiteral("changedDataWrapper"),
                                                       QVariantList{wrapperDictionary(2, {containerDictionary({30})})}}}))
        .toJson(QJsonDocument::Compact);
}

// Range packets: one value at the top position.
const QByteArray kControl1Top = rangePacket({{1, 511}});
// Pairs of control numeric ID and value. Control 1 maps to control change 7, so kControl1Top gives
// B0 07 7F; control 2 exists only after addControl2.
const QByteArray kControl2Top = rangePacket({{2, 511}});

// A whole message in one notification: type byte, payload, then the end marker "||" (7C 7C). For
// example, typedValue(3, hex("10 3C 64")) gives 03 10 3C 64 7C 7C, the same bytes as the "whole"
// case below.
QByteArray typedValue(quint8 type, const QByteArray& payload)
{
    return QByteArray(1, char(type)) + payload + "||";
}

// Each test gets its own manager on the fake central, with a shared MIDI manager writing to the
// memory backend and a shared alert presenter that records alerts. The fixture also counts
// discovery-change posts and keeps each failure post's userInfo.
class BluetoothManager : public ::testing::Test {
protected:
    // The shared alert presenter and MIDI manager are installed before the manager is built, and
    // the destructor removes them only after the manager is gone.
    BluetoothManager()
    {
        KTAlertPresenter::setShared(alerts);
        auto midiConfiguration = std::make_shared<KTConnectionTypeConfiguration>();
        midiConfiguration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
        KTMIDIManager::initSharedMinimalWithConnectionConfiguration(midiConfiguration);

        // A test that needs another timeout calls makeManager again with its own intervals.
        makeManager(fastIntervals());
    }

    // The characteristics are switched on quickly; the timeout keeps its length, so that only a
    // test about it ever sees it run out.
    static VXCentralBluetoothManager::Intervals fastIntervals()
    {
        // Fields not set here keep their default values, including connectionTimeout.
        VXCentralBluetoothManager::Intervals intervals;
        intervals.inNotifyDelay = 0.02;
        // Kept later than inNotifyDelay, so SessionFromHandshakeToMidi sees in switched on before
        // realtime.
        intervals.realtimeNotifyDelay = 0.04;
        return intervals;
    }

    void makeManager(VXCentralBluetoothManager::Intervals intervals)
    {
        // The old manager is destroyed before the new one is built, so two managers never exist
        // together.
        manager.reset();
        manager = std::make_unique<VXCentralBluetoothManager>(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2.3"), intervals);
        // Read after the manager is built, so it is the fake central the factory holds at that
        // point.
        central = factory.central();
        manager->setDelegate(&delegate);
        // As the hub does: messages are handled for the clients it lists.
        manager->setAcceptedClientTest([this](const std::shared_ptr<VXClient>& client) { return delegate.lists(client); });
        manager->setTransmissionManager(KTCentralTransmissionManager::sharedInstance());
        // Both observers are filtered on this manager as sender, so posts from an earlier manager
        // are not counted. The tokens are kept in members.
        discoveryObserver = KTNotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(KTCentralBluetoothDiscoveryChangedNotification), manager.get(), [this](const KTNotification&) { ++discoveryChanges; });
        failureObserver = KTNotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(KTCentralBluetoothConnectionFailedNotification), manager.get(),
            [this](const KTNotification& notification) { failures.append(notification.userInfo); });
    }

    // Each client still held by the delegate is disconnected before the manager goes. The 20 ms of
    // event processing lets work queued by the teardown run while the shared MIDI manager and
    // alert presenter are still set.
    ~BluetoothManager() override
    {
        for (const auto& client : std::as_const(delegate.clients))
            manager->clientDidDisconnect(client);
        manager.reset();
        processEventsFor(20);
        KTMIDIManager::setShared(nullptr);
        KTAlertPresenter::setShared(nullptr);
    }

    std::shared_ptr<FakeBluetoothPeripheral> makePad(const QString& name = QStringLiteral("Pad"))
    {
        // One service with the three characteristics in the order out, in, realtime.
        auto pad = central->makePeripheral(name);
        pad->addService(kService, {kOut, kIn, kRealtime});
        return pad;
    }

    static QString idOf(const std::shared_ptr<FakeBluetoothPeripheral>& pad)
    {
        // The text form used in the central's call log ("connect <id>") and by
        // ktConnectToDiscoveredDeviceWithIdentifier.
        return fakeBluetoothText(pad->identifier());
    }

    // Powered on, scanned, connected at once, characteristics found: the link waits for the handshake.
    void linkUp(const std::shared_ptr<FakeBluetoothPeripheral>& pad)
    {
        // The state is set only when power is off, because every set publishes the state again
        // (see PowerStateIsPublishedOnEverySet). This matters when linkUp runs several times in
        // one test.
        if (!manager->bluetoothPowerOn())
            central->setState(KTBluetoothCentralState::PoweredOn);
        manager->scan();
        // The first device of a scan is connected at once, so completeConnection can follow
        // directly.
        central->discover(pad);
        central->completeConnection(pad);
        pad->finishServiceDiscovery();
        pad->finishCharacteristicDiscovery(kService);
    }

    std::shared_ptr<VXBluetoothClient> connectClient(const std::shared_ptr<FakeBluetoothPeripheral>& pad)
    {
        linkUp(pad);
        pad->receiveValue(kIn, typedValue(0, kPadDescription));
        // Null when the handshake made no client, for example when the description is refused.
        return delegate.clients.isEmpty() ? nullptr : delegate.clients.last();
    }

    // A typed message in notifications of chunkSize bytes, the end marker on the last one.
    static void sendChunked(const std::shared_ptr<FakeBluetoothPeripheral>& pad, quint8 type, const QByteArray& payload,
                            qsizetype chunkSize)
    {
        // The type byte is part of the first chunk, so a 20-byte first notification carries 19
        // payload bytes. For a 45-byte message the offsets are 0, 20 and 40, and only the last one
        // meets 40 + 20 >= 45, giving pieces of 20, 20 and 5 + "||". For an exact multiple, such
        // as 40 bytes, the marker rides on the second full piece, because 20 + 20 >= 40.
        const QByteArray message = QByteArray(1, char(type)) + payload;
        for (qsizetype offset = 0; offset < message.size(); offset += chunkSize) {
            const bool last = offset + chunkSize >= message.size();
            pad->receiveValue(kIn, message.mid(offset, chunkSize) + (last ? "||" : ""));
        }
    }

    QList<QByteArray> writesTo(const QUuid& characteristic) const
    {
        QList<QByteArray> bytes;
        // The central logs writes to all characteristics; this keeps the ones for one
        // characteristic in the order they were written.
        for (const auto& write : central->writes()) {
            if (write.characteristic == characteristic)
                bytes.append(write.bytes);
        }
        return bytes;
    }

    // Waits for the MIDI a message causes (containers send on a later turn) and takes it.
    QList<QByteArray> takeMidi(qsizetype expected)
    {
        // The wait's result is ignored on purpose: if too little arrives, the comparison in the
        // test shows what did.
        waitUntil([&] { return midi.sentBytes().size() >= expected; });
        // The extra 10 ms lets messages beyond the expected count arrive, so an unwanted extra one
        // shows in the comparison. With an expected count of 0, this is the only wait.
        processEventsFor(10);
        const QList<QByteArray> sent = midi.sentBytes();
        // Cleared so the next call returns only the MIDI caused after this point.
        midi.clearMessages();
        return sent;
    }

    MemoryMidiBackend midi;
    FakeBluetoothCentralFactory factory;
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    RecordingManagerDelegate delegate;
    std::unique_ptr<VXCentralBluetoothManager> manager;
    // Owned by the factory and replaced in makeManager.
    FakeBluetoothCentral* central = nullptr;
    int discoveryChanges = 0;
    // Each failure post's userInfo; tests read its "deviceName" and "diagnostic" keys.
    QList<QVariantMap> failures;
    KTObserverToken discoveryObserver;
    KTObserverToken failureObserver;
};

TEST_F(BluetoothManager, ConnectsTheFirstDeviceOfAScanAndListsALateReportWithoutConnecting)
{
    manager->scan();
    // While power is not on, a scan makes no central calls and no delegate events.
    EXPECT_TRUE(central->calls().isEmpty()) << "no scan while Bluetooth is not on";
    EXPECT_TRUE(delegate.events.isEmpty());

    central->setState(KTBluetoothCentralState::PoweredOn);
    const auto first = makePad(QStringLiteral("First"));
    // Has no name, so it is listed as "Unnamed device" below.
    const auto second = makePad(QString());
    manager->scan();
    EXPECT_TRUE(manager->isScanning());
    // A scan posts one discovery change when it starts; each of the two discoveries posts another,
    // giving 3.
    EXPECT_EQ(discoveryChanges, 1) << "a scan starts from an empty list";
    central->discover(first);
    // Already on its way when the scan stopped.
    central->discover(second);

    // The first discovery stops the scan and connects; the second is only listed.
    EXPECT_EQ(central->calls(), (QStringList{QStringLiteral("scan ") + kServiceText, QStringLiteral("stopScan"),
                                             QStringLiteral("connect ") + idOf(first)}));
    EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("start scanning"), QStringLiteral("stop scanning"),
                                            QStringLiteral("start connecting First")}));
    EXPECT_FALSE(manager->isScanning());
    EXPECT_EQ(discoveryChanges, 3);
    const QList<KTDiscoveredDeviceInfo> devices = manager->ktDiscoveredDevices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].identifier(), idOf(first));
    EXPECT_EQ(devices[0].name(), QStringLiteral("First"));
    EXPECT_EQ(devices[1].identifier(), idOf(second));
    EXPECT_EQ(devices[1].name(), QStringLiteral("Unnamed device"));
    EXPECT_EQ(devices[1].subtitle(), QString());

    // The user picks the second device; the first attempt is left to run.
    central->clearCalls();
    delegate.events.clear();
    // Picking a device stops the scan again and connects the new device. The first connection
    // object stays, so there are 2 connections and the picked peripheral is current.
    manager->ktConnectToDiscoveredDeviceWithIdentifier(idOf(second));
    EXPECT_EQ(central->calls(), (QStringList{QStringLiteral("stopScan"), QStringLiteral("connect ") + idOf(second)}));
    // The connecting event carries the device's own empty name, not the "Unnamed device" shown in
    // the list.
    EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("stop scanning"), QStringLiteral("start connecting ")}));
    EXPECT_EQ(manager->bluetoothConnections().size(), 2);
    EXPECT_EQ(manager->currentPeripheral(), second);

    KTLogCapture log;
    central->clearCalls();
    // An identifier not in the discovered list is logged, and no central call is made.
    manager->ktConnectToDiscoveredDeviceWithIdentifier(QStringLiteral("NOT-LISTED"));
    EXPECT_TRUE(log.systemContains(QStringLiteral("ktConnectToDiscoveredDeviceWithIdentifier: unknown identifier NOT-LISTED")));
    EXPECT_TRUE(central->calls().isEmpty());
}

// A device picked while the first one is still connecting: each keeps its connection object, so
// the first attempt's failure is reported and its late link is set up like any other.
TEST_F(BluetoothManager, AnEarlierAttemptStillConnectingIsReportedAndSetUp)
{
    central->setState(KTBluetoothCentralState::PoweredOn);
    enum class Then { Fails, LinksUp };
    // The same manager is reused across both outcomes; cleanup and the wait at the end of each
    // pass empty its connections first.
    for (const Then then : {Then::Fails, Then::LinksUp}) {
        SCOPED_TRACE(then == Then::Fails ? "fails" : "links up");
        failures.clear();
        const auto first = makePad(QStringLiteral("First"));
        const auto second = makePad(QStringLiteral("Second"));
        manager->scan();
        central->discover(first);
        central->discover(second);
        // The second device is picked while the connection to the first is still pending.
        manager->ktConnectToDiscoveredDeviceWithIdentifier(idOf(second));
        ASSERT_TRUE(manager->hasConnectionTimeout());
        central->clearCalls();

        if (then == Then::Fails) {
            // The failure is reported with the first device's name, while the timeout set for the
            // second attempt stays in place.
            central->failConnection(first);
            ASSERT_EQ(failures.size(), 1);
            EXPECT_EQ(failures.first().value(QStringLiteral("deviceName")).toString(), QStringLiteral("First"));
            EXPECT_TRUE(manager->hasConnectionTimeout()) << "the second attempt keeps its guard";
            EXPECT_TRUE(manager->bluetoothConnections().contains(idOf(first)));
        } else {
            central->completeConnection(first);
            // The late link of the first attempt gets service discovery like any picked device.
            EXPECT_EQ(central->calls(), QStringList{QStringLiteral("discoverServices ") + idOf(first)});
            first->finishServiceDiscovery();
            first->finishCharacteristicDiscovery(kService);
            first->receiveValue(kIn, typedValue(0, kPadDescription));
            ASSERT_FALSE(delegate.clients.isEmpty());
            // The client made on that late link belongs to the first peripheral.
            EXPECT_EQ(delegate.clients.last()->peripheral(), first);
            EXPECT_TRUE(failures.isEmpty());
        }
        manager->cleanup();
        ASSERT_TRUE(waitUntil([&] { return manager->bluetoothConnections().isEmpty(); }));
    }
}

TEST_F(BluetoothManager, SessionFromHandshakeToMidi)
{
    const auto pad = makePad();
    linkUp(pad);
    const QString id = idOf(pad);
    // The first three calls are scan, stopScan and connect. After characteristic discovery, only
    // out is switched on at once; in and realtime follow after their delays.
    EXPECT_EQ(central->calls().mid(3), (QStringList{QStringLiteral("discoverServices ") + id,
                                                    QStringLiteral("discoverCharacteristics %1 %2").arg(id, kServiceText),
                                                    QStringLiteral("notify on %1 %2").arg(id, kOutText)}));
    EXPECT_TRUE(manager->hasConnectionTimeout()) << "the handshake is awaited under a timeout";
    // The in characteristic is switched on later, the realtime one after it.
    const QString inOn = QStringLiteral("notify on %1 %2").arg(id, kInText);
    const QString realtimeOn = QStringLiteral("notify on %1 %2").arg(id, kRealtimeText);
    // The wait is for realtime; in must already be on and earlier in the log.
    ASSERT_TRUE(waitUntil([&] { return central->calls().contains(realtimeOn); }));
    EXPECT_LT(central->calls().indexOf(inOn), central->calls().indexOf(realtimeOn));
    EXPECT_GE(central->calls().indexOf(inOn), 0);

    // The handshake, split over notifications.
    sendChunked(pad, 0, kPadDescription, 20);
    // The delegate sees the client first and then the finished connection.
    EXPECT_EQ(delegate.events.mid(delegate.events.size() - 2), (QStringList{QStringLiteral("client Pad"), QStringLiteral("finish Pad")}));
    ASSERT_EQ(delegate.clients.size(), 1);
    const auto client = delegate.clients.first();
    EXPECT_EQ(client->peripheral(), pad);
    EXPECT_EQ(client->uniqueIdentifier(), QStringLiteral("pad-1"));
    // The handshake clears the timeout that was guarding it.
    EXPECT_FALSE(manager->hasConnectionTimeout());

    // The reply reaches the client before this side's description; each ends with the marker.
    const QList<QByteArray> written = writesTo(kOut);
    ASSERT_EQ(written.size(), 2);
    // The reply carries the API version the manager speaks.
    EXPECT_EQ(written[0], QByteArray(R"({"v":"2.1"}||)"));
    ASSERT_TRUE(written[1].endsWith("||"));
    const QJsonObject description = QJsonDocument::fromJson(written[1].chopped(2)).object();
    EXPECT_EQ(description.value(QStringLiteral("name")).toString(), VXCentralBluetoothManager::localName());
    EXPECT_EQ(description.value(QStringLiteral("version")).toString(), QStringLiteral("1.2.3"));
    EXPECT_EQ(description.value(QStringLiteral("apiVersion")).toString(), QStringLiteral("2.1"));
    // The description carries the local name, the app version passed at construction, and both the
    // API version and the minimum API, each 2.1.
    EXPECT_EQ(description.value(QStringLiteral("minApi")).toString(), QStringLiteral("2.1"));

    // Configuration (split), range packet, raw MIDI, change command.
    sendChunked(pad, 1, oneControlConfiguration(), 20);
    ASSERT_NE(client->configuration(), nullptr);
    pad->receiveValue(kRealtime, kControl1Top + "||");
    // B0 07 7F is control change 7 with value 127 on channel 1.
    EXPECT_EQ(takeMidi(1), QList<QByteArray>{hex("B0 07 7F")});
    // A note on of channel 1 travels with its status byte's top bit inverted.
    pad->receiveValue(kIn, typedValue(3, hex("10 3C 64")));
    EXPECT_EQ(takeMidi(1), QList<QByteArray>{hex("90 3C 64")});
    sendChunked(pad, 2, addControl2(), 20);
    pad->receiveValue(kRealtime, kControl2Top + "||");
    // Control 2, added by the change command, sends control change 30 (0x1E).
    EXPECT_EQ(takeMidi(1), QList<QByteArray>{hex("B0 1E 7F")});
    // Values on the out characteristic are not the client's messages.
    pad->receiveValue(kOut, typedValue(3, hex("10 3D 64")));
    EXPECT_TRUE(takeMidi(0).isEmpty());

    // At quit: notifications off, link cancelled; its end tells the delegate the client is gone.
    for (const QUuid& uuid : {kOut, kIn, kRealtime})
        pad->confirmNotification(uuid);
    central->clearCalls();
    manager->cleanup();
    EXPECT_EQ(central->calls(), (QStringList{QStringLiteral("notify off %1 %2").arg(id, kOutText),
                                             QStringLiteral("notify off %1 %2").arg(id, kInText),
                                             QStringLiteral("notify off %1 %2").arg(id, kRealtimeText),
                                             QStringLiteral("cancel ") + id}));
    // The disconnect event comes with the link's end, which arrives after cleanup returns.
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("disconnect Pad")); }));
    EXPECT_TRUE(delegate.clients.isEmpty());
    EXPECT_TRUE(manager->bluetoothConnections().isEmpty());
    // The transmitting indicator the session started has ended by the time the link is gone.
    EXPECT_EQ(KTCentralTransmissionManager::sharedInstance()->timerCount(), 0u) << "its indicator ends with it, not in the next test";
}

TEST_F(BluetoothManager, MessagesAreJoinedAtTheEndMarkerOfANotification)
{
    const auto pad = makePad();
    ASSERT_NE(connectClient(pad), nullptr);
    struct Case {
        const char* name;
        QList<QByteArray> notifications;
        QList<QByteArray> midi;
    };
    // The end marker counts only at the end of a single notification. In the split-marker case,
    // the buffered bytes 03 10 3C 7C, 7C, 64 are joined, so 7C becomes the note's velocity. A
    // marker with nothing buffered, or a type byte without payload, makes no message.
    const Case cases[] = {
        {"whole", {hex("03 10 3C 64 7C 7C")}, {hex("90 3C 64")}},
        {"split", {hex("03 10"), hex("3C"), hex("64 7C 7C")}, {hex("90 3C 64")}},
        {"the marker alone ends what was buffered", {hex("03 10 3C 64"), hex("7C 7C")}, {hex("90 3C 64")}},
        {"a marker split over two notifications is data",
         {hex("03 10 3C 7C"), hex("7C"), hex("64 7C 7C")},
         {hex("90 3C 7C")}},
        {"an empty message is ignored", {hex("7C 7C"), hex("03 10 3C 64 7C 7C")}, {hex("90 3C 64")}},
        {"a type without payload is ignored", {hex("03 7C 7C")}, {}},
        {"an unknown type is ignored", {hex("09 10 3C 64 7C 7C")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QByteArray& notification : c.notifications)
            pad->receiveValue(kIn, notification);
        // The cases run in order on one link, so a case that left bytes buffered would change the
        // next case's result.
        EXPECT_EQ(takeMidi(c.midi.size()), c.midi);
    }
}

TEST_F(BluetoothManager, AnOversizedMessageIsDroppedWholeAndTheLinkGoesOn)
{
    const auto pad = makePad();
    ASSERT_NE(connectClient(pad), nullptr);
    KTLogCapture log;
    // The rate limiter is reset so that its line about the oversized message is logged in this
    // test.
    KTLogRateLimiter::resetAllForTesting();
    // The type byte plus kMaxBluetoothMessage bytes, with no marker, puts the buffer past the
    // limit (1048576 bytes, going by the log line).
    pad->receiveValue(kIn, QByteArray(1, char(1)) + QByteArray(KTInputLimits::kMaxBluetoothMessage, '{'));
    // The rest of that message, up to its marker, goes with it.
    pad->receiveValue(kIn, hex("03 10 3C 64 7C 7C"));
    // The note in the second notification is dropped, because that notification only ends the
    // dropped message.
    EXPECT_TRUE(takeMidi(0).isEmpty());
    EXPECT_TRUE(log.systemContains(QStringLiteral("longer than 1048576 bytes")));
    // The next whole message is handled as usual.
    pad->receiveValue(kIn, hex("03 10 3C 64 7C 7C"));
    EXPECT_EQ(takeMidi(1), QList<QByteArray>{hex("90 3C 64")});
    // After the drop, the link's in buffer holds no allocated storage.
    EXPECT_EQ(manager->bluetoothConnections().begin().value()->inData().capacity(), 0) << "the dropped buffer is released";
}

TEST_F(BluetoothManager, MessagesOfALinkWithoutAnAcceptedClientAreDropped)
{
    const auto pad = makePad();
    linkUp(pad);
    // Until the handshake there is no client, so the configuration and the note are both dropped.
    pad->receiveValue(kIn, typedValue(1, oneControlConfiguration()));
    pad->receiveValue(kIn, typedValue(3, hex("10 3C 64")));
    EXPECT_TRUE(takeMidi(0).isEmpty()) << "before the handshake";

    // The hub refuses the client (its version check failed): the link's messages stay unhandled.
    delegate.listsClients = false;
    // The client is still made and announced ("client Pad"), but the accepted-client test refuses
    // it.
    pad->receiveValue(kIn, typedValue(0, kPadDescription));
    ASSERT_TRUE(delegate.has(QStringLiteral("client Pad")));
    pad->receiveValue(kIn, typedValue(3, hex("10 3C 64")));
    EXPECT_TRUE(takeMidi(0).isEmpty()) << "from a client the hub does not list";
}

TEST_F(BluetoothManager, ASecondHandshakeOnOneLinkIsAnsweredAndKeepsOneClient)
{
    const auto pad = makePad();
    const auto client = connectClient(pad);
    ASSERT_NE(client, nullptr);
    // The same description again on the same link.
    pad->receiveValue(kIn, typedValue(0, kPadDescription));
    EXPECT_EQ(delegate.count(QStringLiteral("client Pad")), 1);
    EXPECT_EQ(delegate.clients, QList<std::shared_ptr<VXBluetoothClient>>{client});
    const QList<QByteArray> written = writesTo(kOut);
    // Each handshake writes the reply and the description once, so the second handshake brings the
    // total to four writes.
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(written[2], written[0]) << "the reply again";
    EXPECT_EQ(written[3], written[1]) << "and the description";
}

TEST_F(BluetoothManager, ALinkThatTellsItsWriteLengthGetsLongMessagesInPieces)
{
    const auto pad = makePad();
    // Each write to out may then be at most 20 bytes.
    pad->setMaximumWriteLength(20);
    // Debug logging of the connection category is on only while connecting, and the filter rules
    // are reset right after.
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.connection.ble.debug=true"));
    KTLogCapture log;
    ASSERT_NE(connectClient(pad), nullptr);
    QLoggingCategory::setFilterRules(QString());
    const QList<QByteArray> written = writesTo(kOut);
    // The debug lines show the bytes and the characteristics' UUIDs as they are keyed.
    ASSERT_GT(written.size(), 1);
    EXPECT_TRUE(log.systemContains(QStringLiteral("sending ") + StringExtraction::dataDescription(written[1])));
    EXPECT_TRUE(log.systemContains(QStringLiteral("data sent ") + StringExtraction::dataDescription(written[1])));
    // The log text is matched as written, including its spelling.
    EXPECT_TRUE(log.systemContains(QStringLiteral("receiving data for charicateristic ") + kInText));
    ASSERT_GT(written.size(), 2);
    // The reply is 13 bytes ({"v":"2.1"} plus "||"), which fits in 20.
    EXPECT_EQ(written[0], QByteArray(R"({"v":"2.1"}||)")) << "a reply that fits goes in one write";
    QByteArray description;
    // The description's pieces, joined in order, make one message with the marker at its end.
    for (const QByteArray& piece : written.mid(1)) {
        EXPECT_LE(piece.size(), 20);
        description += piece;
    }
    ASSERT_TRUE(description.endsWith("||"));
    EXPECT_EQ(QJsonDocument::fromJson(description.chopped(2)).object().value(QStringLiteral("apiVersion")).toString(),
              QStringLiteral("2.1"));
}

TEST(BluetoothLogText, DataIsShownInGroupsOfFourBytesAndCutWhenLong)
{
    // Bytes 0x00 through 0x63, so each group in the expected text shows its own position.
    QByteArray hundred(100, '\0');
    for (int i = 0; i < hundred.size(); ++i)
        hundred[i] = char(i);
    struct Case {
        const char* name;
        QByteArray data;
        QString text;
    };
    // Up to 32 bytes, the data is shown whole in groups of four between angle brackets. Longer
    // data shows its length, the first 24 bytes and the last 8: for 100 bytes, that is 00..17,
    // then "...", then 5c..63 (positions 92 to 99).
    const Case cases[] = {
        {"empty", {}, QStringLiteral("<>")},
        {"short", hex("7B 22 76 22 3A"), QStringLiteral("<7b227622 3a>")},
        {"32 bytes whole", hundred.first(32),
         QStringLiteral("<00010203 04050607 08090a0b 0c0d0e0f 10111213 14151617 18191a1b 1c1d1e1f>")},
        {"longer cut", hundred,
         QStringLiteral("{length = 100, bytes = 0x00010203 04050607 08090a0b 0c0d0e0f 10111213 14151617 ... 5c5d5e5f 60616263}")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringExtraction::dataDescription(c.data), c.text) << c.name;
}

TEST_F(BluetoothManager, HandshakeVersionDecidesWhetherAClientIsMade)
{
    enum class Outcome { Client, Alert, Nothing };
    struct Case {
        const char* name;
        QByteArray description;
        Outcome outcome;
    };
    // An older or missing apiVersion, and another record type, still make a client. A newer
    // version raises the update alert and cancels the link. A non-text version or an unparsable,
    // non-object description does nothing, so the timeout stays running.
    const Case cases[] = {
        {"2.1", R"({"connectionName":"Pad","apiVersion":"2.1"})", Outcome::Client},
        {"older", R"({"connectionName":"Pad","apiVersion":"2.0.5"})", Outcome::Client},
        {"none", R"({"connectionName":"Pad"})", Outcome::Client},
        {"another record kind is still a Bluetooth LE client", R"({"type":"VXUSBClient","connectionName":"Pad"})", Outcome::Client},
        {"newer", R"({"connectionName":"Pad","apiVersion":"2.2"})", Outcome::Alert},
        {"apiVersion not text", R"({"connectionName":"Pad","apiVersion":3})", Outcome::Nothing},
        {"malformed", R"({"connectionName":)", Outcome::Nothing},
        {"not an object", R"(["Pad"])", Outcome::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.events.clear();
        const auto pad = makePad();
        linkUp(pad);
        // Calls from linkUp are cleared, so the cancel check sees only what the description
        // caused.
        central->clearCalls();
        // Alerts from earlier cases remain, so only the count added by this case is compared.
        const qsizetype alertsBefore = alerts->alerts().size();
        pad->receiveValue(kIn, typedValue(0, c.description));

        EXPECT_EQ(delegate.has(QStringLiteral("client Pad")), c.outcome == Outcome::Client);
        EXPECT_EQ(alerts->alerts().size() - alertsBefore, c.outcome == Outcome::Alert ? 1 : 0);
        EXPECT_EQ(central->calls().contains(QStringLiteral("cancel ") + idOf(pad)), c.outcome == Outcome::Alert);
        EXPECT_EQ(manager->hasConnectionTimeout(), c.outcome == Outcome::Nothing) << "the timeout ends a bad handshake";
        if (c.outcome == Outcome::Client) {
            EXPECT_TRUE(delegate.clients.last()->peripheral() == pad);
        }
        if (c.outcome == Outcome::Alert) {
            const KTAlert alert = alerts->alerts().last();
            EXPECT_EQ(alert.messageText, QStringLiteral("Update required."));
            EXPECT_TRUE(alert.informativeText.startsWith(
                QStringLiteral("Rezerud needs to be updated in order to connect to this client.\nZuzezi can be updated")));
            EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("https://")));
            EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
            // The alert is shown without blocking; answering it releases the fake presenter's
            // pending alert.
            EXPECT_EQ(alerts->pendingCount(), 1) << "nothing waits for the user's answer";
            alerts->answer();
            // The refused link ends without a client.
            ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("disconnect (none)")); }));
            // The refused link has already ended, so cleanup and its wait are skipped for this
            // case.
            continue;
        }
        manager->cleanup();
        ASSERT_TRUE(waitUntil([&] { return manager->bluetoothConnections().isEmpty(); }));
    }
}

TEST_F(BluetoothManager, AHandshakeThatNeverComesTimesOutAndTheWindowKeepsTheFailure)
{
    auto intervals = fastIntervals();
    // With 1 second, the diagnostic below reads "no handshake in 1s"; the other intervals stay
    // fast.
    intervals.connectionTimeout = 1.0;
    makeManager(intervals);
    const auto pad = makePad();
    linkUp(pad);
    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
    EXPECT_EQ(failures.first().value(QStringLiteral("deviceName")).toString(), QStringLiteral("Pad"));
    EXPECT_EQ(failures.first().value(QStringLiteral("diagnostic")).toString(), QStringLiteral("Timeout · no handshake in 1s"));
    EXPECT_TRUE(central->calls().contains(QStringLiteral("cancel ") + idOf(pad)));
    // The cancelled link's end resets the manager but is not reported as a lost connection.
    ASSERT_TRUE(waitUntil([&] { return manager->bluetoothConnections().isEmpty(); }));
    EXPECT_TRUE(manager->ktDiscoveredDevices().isEmpty());
    // The manager cancelled the link itself, so no disconnect event reaches the delegate.
    EXPECT_TRUE(delegate.events.filter(QStringLiteral("disconnect")).isEmpty()) << delegate.events.join('\n').toStdString();
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(BluetoothManager, APlatformFailureIsReportedWithItsDiagnostic)
{
    struct Case {
        const char* name;
        std::optional<KTBluetoothError> error;
        QString diagnostic;
    };
    // A platform error is formatted as its source, code and description joined by " · ". Without
    // an error, the text is "Connection refused".
    const Case cases[] = {
        {"with an error", KTBluetoothError{QStringLiteral("QLowEnergyController"), 3, QStringLiteral("Remote device refused")},
         QStringLiteral("QLowEnergyController 3 · Remote device refused")},
        {"without one", std::nullopt, QStringLiteral("Connection refused")},
    };
    central->setState(KTBluetoothCentralState::PoweredOn);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        failures.clear();
        // The device has no name, so the failure names it "the device".
        const auto pad = makePad(QString());
        manager->scan();
        central->discover(pad);
        central->failConnection(pad, c.error);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures.first().value(QStringLiteral("deviceName")).toString(), QStringLiteral("the device"));
        EXPECT_EQ(failures.first().value(QStringLiteral("diagnostic")).toString(), c.diagnostic);
        // A failed connection leaves no timeout running.
        EXPECT_FALSE(manager->hasConnectionTimeout());
        // The device can be picked again.
        central->clearCalls();
        manager->ktConnectToDiscoveredDeviceWithIdentifier(idOf(pad));
        EXPECT_TRUE(central->calls().contains(QStringLiteral("connect ") + idOf(pad)));
        central->completeConnection(pad);
        EXPECT_TRUE(central->calls().contains(QStringLiteral("discoverServices ") + idOf(pad)));
        manager->cleanup();
        ASSERT_TRUE(waitUntil([&] { return manager->bluetoothConnections().isEmpty(); }));
    }
    // Each case's retried link came up without a handshake, so cleanup ends it as a lost
    // connection with no client, once per case.
    EXPECT_EQ(delegate.count(QStringLiteral("disconnect (none)")), 2) << "a link that came up after a retry ends as a lost connection";
}

TEST_F(BluetoothManager, ALostLinkResetsAndTheSameDeviceIsSetUpAfreshOnTheNextLink)
{
    const auto pad = makePad();
    const auto first = connectClient(pad);
    ASSERT_NE(first, nullptr);
    // A platform-reported loss with an error.
    central->disconnect(pad, KTBluetoothError{QStringLiteral("QLowEnergyController"), 1, QStringLiteral("link lost")});
    EXPECT_TRUE(delegate.has(QStringLiteral("disconnect Pad")));
    EXPECT_TRUE(delegate.clients.isEmpty());
    EXPECT_TRUE(manager->bluetoothConnections().isEmpty());
    EXPECT_TRUE(manager->ktDiscoveredDevices().isEmpty());
    // Connections, the discovered list and the current peripheral are all reset.
    EXPECT_EQ(manager->currentPeripheral(), nullptr);

    // The same peripheral object again: its characteristics are switched on again, the
    // handshake is answered, and its messages reach the new client.
    const QString outOn = QStringLiteral("notify on %1 %2").arg(idOf(pad), kOutText);
    const auto second = connectClient(pad);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Out was switched on once per link, so twice on the same peripheral object.
    EXPECT_EQ(central->calls().count(outOn), 2);
    // Two writes per handshake: the reply and the description.
    EXPECT_EQ(writesTo(kOut).size(), 4);
    pad->receiveValue(kIn, typedValue(1, oneControlConfiguration()));
    pad->receiveValue(kRealtime, kControl1Top + "||");
    EXPECT_EQ(takeMidi(1), QList<QByteArray>{hex("B0 07 7F")});
}

TEST_F(BluetoothManager, ADisconnectRequestEndsTheSession)
{
    const auto pad = makePad();
    ASSERT_NE(connectClient(pad), nullptr);
    central->clearCalls();
    // After this, the central does not report the end of a link it was asked to cancel, so the end
    // can be delivered later by hand.
    central->setReportsCancelledLinks(false);
    // One byte: the type alone asks for the end.
    pad->receiveValue(kIn, hex("04 7C 7C"));
    EXPECT_TRUE(central->calls().contains(QStringLiteral("cancel ") + idOf(pad)));
    EXPECT_TRUE(manager->bluetoothConnections().isEmpty());
    EXPECT_TRUE(manager->ktDiscoveredDevices().isEmpty());

    // A scan lists a device before the platform reports the end of the cancelled link: that end
    // resets the manager all the same.
    manager->scan();
    central->discover(makePad(QStringLiteral("Other")));
    ASSERT_EQ(manager->ktDiscoveredDevices().size(), 1);
    // The late end of the cancelled link also clears the device listed since, and tells the
    // delegate the client is gone.
    central->disconnect(pad);
    EXPECT_TRUE(delegate.has(QStringLiteral("disconnect Pad")));
    EXPECT_TRUE(delegate.clients.isEmpty());
    EXPECT_TRUE(manager->ktDiscoveredDevices().isEmpty());
    EXPECT_TRUE(manager->bluetoothConnections().isEmpty());
    EXPECT_FALSE(manager->hasConnectionTimeout());
}

TEST_F(BluetoothManager, PowerStateIsPublishedOnEverySet)
{
    QList<qint64> states;
    QList<bool> power;
    QObject::connect(manager.get(), &VXCentralBluetoothManager::stateChanged, [&](qint64 state) { states.append(state); });
    QObject::connect(manager.get(), &VXCentralBluetoothManager::bluetoothPowerOnChanged, [&](bool on) { power.append(on); });

    central->setState(KTBluetoothCentralState::PoweredOn);
    central->setState(KTBluetoothCentralState::PoweredOn);
    // Each set, even of the same state, publishes the state (PoweredOn is 5) once and power twice,
    // first false and then true.
    EXPECT_EQ(states, (QList<qint64>{5, 5}));
    EXPECT_EQ(power, (QList<bool>{false, true, false, true}));
    manager->scan();
    ASSERT_TRUE(manager->isScanning());

    central->clearCalls();
    delegate.events.clear();
    central->setState(KTBluetoothCentralState::PoweredOff);
    // PoweredOff is 4; power goes off, but the manager keeps its scanning flag and tells the
    // delegate nothing.
    EXPECT_EQ(manager->state(), 4);
    EXPECT_FALSE(manager->bluetoothPowerOn());
    EXPECT_TRUE(manager->isScanning()) << "a running scan is the platform's to end";
    EXPECT_TRUE(delegate.events.isEmpty());
    // With power off, a scan makes no central calls.
    manager->scan();
    EXPECT_TRUE(central->calls().isEmpty());

    // Each state is published as the numeric value of its enumerator.
    for (const auto state : {KTBluetoothCentralState::Unsupported, KTBluetoothCentralState::Unauthorized,
                             KTBluetoothCentralState::PoweredOn}) {
        central->setState(state);
        EXPECT_EQ(manager->state(), static_cast<qint64>(state));
    }
    EXPECT_TRUE(manager->bluetoothPowerOn());
    manager->scan();
    // Back on, a scan calls the central once, filtered on the client service.
    EXPECT_EQ(central->calls(), QStringList{QStringLiteral("scan ") + kServiceText});
}

}  // namespace
