// The Qt Bluetooth backend against a fake bluetoothd on a private system bus: the same D-Bus
// traffic Qt has with BlueZ, without a radio.

#include "BluetoothClientService.h"
#include "FakeBluezTest.h"
#include "KTLogCapture.h"
#include "KTQtBluetoothPeripheral.h"
#include "RecordingBluetoothDelegate.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QEvent>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// Runs the Qt Bluetooth backend of KTBluetoothCentral against the FakeBluez fixture, which plays
// BlueZ over D-Bus, and checks both what reaches the recording delegate and what BlueZ is asked to
// do. The QtBluetoothCentral fixture gives steps that each wait on a delegate event:
// createPoweredOn, addPad, discoverPad, connectPad and discoverGatt. connectPad and discoverGatt
// work on the peripheral that discoverPad left in delegate.lastPeripheral. The tests cover a whole
// connection, scan filtering and repeats, refused and lost links, adapter power and presence, the
// state at start, cancelling mid-connect, and cancelling from inside a value callback.
const QString kPadAddress = QStringLiteral("AA:BB:CC:00:00:01");

// Generous: the fake is a python process on a possibly busy machine.
constexpr int kCentralWaitMs = 20000;

class QtBluetoothCentral : public FakeBluezTest {
protected:
    // The central is destroyed first. The short event run and the forced DeferredDelete delivery
    // then free whatever it let go of, inside this test.
    void TearDown() override
    {
        central.reset();
        // The backend lets go of Qt's objects on a later turn; let it, so nothing is left over.
        processEventsFor(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void createPoweredOn()
    {
        // Waits for "state 5", PoweredOn, and prints the whole event log on failure. An ASSERT
        // here returns only from this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        central = KTBluetoothCentral::create(&delegate);
        ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("state 5")); }, kCentralWaitMs)) << delegate.events.join('\n').toStdString();
    }

    // A device offering the service with its three characteristics, as the client app lays it out.
    QString addPad(const QString& name = QStringLiteral("Velmora Pad"), const QString& address = kPadAddress)
    {
        const QString device = bluez->addLeDevice(address, name, {kServiceText});
        // Keeps the service path. characteristicPath(service, 0), 1 and 2 are the out, in and
        // realtime characteristics in the tests below.
        service = bluez->addClientService(device);
        return device;
    }

    void discoverPad(const QString& name = QStringLiteral("Velmora Pad"))
    {
        central->scanForPeripheralsWithServices({kService});
        ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("discovered ") + name); }, kCentralWaitMs));
        central->stopScan();
    }

    void connectPad(const QString& name = QStringLiteral("Velmora Pad"))
    {
        central->connectPeripheral(delegate.lastPeripheral);
        ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("connected ") + name); }, kCentralWaitMs))
            << delegate.events.join('\n').toStdString();
    }

    // Services, then characteristics; returns the service record.
    std::shared_ptr<KTBluetoothService> discoverGatt()
    {
        auto pad = delegate.lastPeripheral;
        pad->discoverServices({kService});
        // A timeout gives nullptr instead of an assertion, because gtest's ASSERT macros work only
        // in functions returning void. The caller asserts on the result.
        if (!waitUntil([&] { return delegate.has(QStringLiteral("services 1")); }, kCentralWaitMs))
            return nullptr;
        auto record = pad->services().first();
        pad->discoverCharacteristics(record);
        if (!waitUntil([&] { return delegate.has(QStringLiteral("characteristics 3")); }, kCentralWaitMs))
            return nullptr;
        return record;
    }

    RecordingBluetoothDelegate delegate;
    std::unique_ptr<KTBluetoothCentral> central;
    // The D-Bus path of the service added by the latest addPad.
    QString service;
};

TEST_F(QtBluetoothCentral, DrivesAWholeConnectionThroughBlueZ)
{
    KTLogCapture log;
    ASSERT_NO_FATAL_FAILURE(createPoweredOn());
    EXPECT_TRUE(log.systemContains(QStringLiteral("Bluetooth LE backend: Qt Bluetooth (BlueZ over D-Bus)")));
    const QString device = addPad();
    const QString out = FakeBluez::characteristicPath(service, 0);
    const QString in = FakeBluez::characteristicPath(service, 1);
    const QString realtime = FakeBluez::characteristicPath(service, 2);

    ASSERT_NO_FATAL_FAILURE(discoverPad());
    auto pad = delegate.lastPeripheral;
    // The identifier is derived from the Bluetooth address, so a rescanned device keeps it.
    EXPECT_EQ(pad->identifier(), KTQtBluetoothPeripheral::identifierForAddress(kPadAddress));
    EXPECT_EQ(delegate.lastAdvertisement.serviceUuids, QList<QUuid>{kService});

    ASSERT_NO_FATAL_FAILURE(connectPad());
    EXPECT_EQ(pad->state(), KTBluetoothPeripheralState::Connected);
    EXPECT_TRUE(bluez->isConnected(device));
    // BlueZ cannot tell Qt the MTU: the caller falls back to its own length.
    EXPECT_EQ(pad->maximumWriteValueLengthWithoutResponse(), std::nullopt);

    const auto record = discoverGatt();
    ASSERT_NE(record, nullptr) << delegate.events.join('\n').toStdString();
    QList<QUuid> found;
    for (const auto& characteristic : record->characteristics())
        found.append(characteristic->uuid());
    // The characteristics come back in the order the fake service lists them: out, in, realtime.
    EXPECT_EQ(found, (QList<QUuid>{kOut, kIn, kRealtime}));
    EXPECT_TRUE(record->characteristic(kOut)->properties() & KTBluetoothCharacteristic::Property::WriteWithoutResponse);

    for (const QUuid& uuid : {kOut, kIn, kRealtime})
        pad->setNotifyValue(true, record->characteristic(uuid));
    // Waits for the confirmation of the last of the three requests before checking that BlueZ
    // notifies on all of them.
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("notify on ") + RecordingBluetoothDelegate::text(kRealtime)) == 1; },
                          kCentralWaitMs));
    EXPECT_TRUE(bluez->isNotifying(out));
    EXPECT_TRUE(bluez->isNotifying(in));
    EXPECT_TRUE(bluez->isNotifying(realtime));

    // A second start from the same client: BlueZ finds its session and answers by itself.
    pad->setNotifyValue(true, record->characteristic(kIn));
    // A count of 2 means the second start was also confirmed to the delegate, while BlueZ saw two
    // StartNotify calls.
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("notify on ") + kInText) == 2; }, kCentralWaitMs))
        << delegate.events.join('\n').toStdString();
    EXPECT_EQ(bluez->calls(in), (QStringList{QStringLiteral("StartNotify"), QStringLiteral("StartNotify")}));
    EXPECT_TRUE(record->characteristic(kIn)->isNotifying());

    // On failure, the fake's last error text is printed.
    ASSERT_TRUE(bluez->pushValue(in, hex("00 7B 7D 7C 7C"))) << bluez->lastError().toStdString();
    ASSERT_TRUE(bluez->pushValue(realtime, hex("01 02 03")));
    // Waits on the realtime value, which is pushed second. The in value, pushed first, is then
    // checked without waiting.
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("value %1 010203").arg(kRealtimeText)); }, kCentralWaitMs));
    EXPECT_TRUE(delegate.has(QStringLiteral("value %1 007b7d7c7c").arg(kInText)));
    EXPECT_EQ(record->characteristic(kRealtime)->value(), hex("01 02 03"));

    pad->writeValueWithoutResponse(QByteArray("{\"v\":\"2.1\"}||"), record->characteristic(kOut));
    ASSERT_TRUE(waitUntil([&] { return !bluez->writtenValues(out).isEmpty(); }, kCentralWaitMs));
    EXPECT_EQ(bluez->writtenValues(out), QList<QByteArray>{QByteArray("{\"v\":\"2.1\"}||")});
    // BlueZ's "command" write type is a write without response, matching
    // writeValueWithoutResponse.
    EXPECT_EQ(bluez->writeTypes(out), QStringList{QStringLiteral("command")});

    central->cancelPeripheralConnection(pad);
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("disconnected Velmora Pad")); }, kCentralWaitMs));
    EXPECT_EQ(delegate.lastError, std::nullopt);
    EXPECT_EQ(pad->state(), KTBluetoothPeripheralState::Disconnected);
    // Disconnecting also clears the services discovered on the peripheral.
    EXPECT_TRUE(pad->services().isEmpty());
    // The delegate can hear of the disconnect before BlueZ's link state changes, so the link is
    // waited for separately.
    ASSERT_TRUE(waitUntil([&] { return !bluez->isConnected(device); }, kCentralWaitMs));
    EXPECT_TRUE(bluez->calls(device).contains(QStringLiteral("Disconnect")));
}

TEST_F(QtBluetoothCentral, ScanReportsEachDeviceOfTheServiceOnceAndOnlyWhenHeard)
{
    ASSERT_NO_FATAL_FAILURE(createPoweredOn());
    // This device advertises a service other than kService, so the scan filter must leave it out.
    bluez->addLeDevice(QStringLiteral("AA:BB:CC:00:00:02"), QStringLiteral("Speaker"), {QStringLiteral("0000180F-0000-1000-8000-00805F9B34FB")});
    // Known to BlueZ but not yet heard, so it must not be reported until its RSSI changes below.
    const QString remembered = bluez->addRememberedDevice(QStringLiteral("AA:BB:CC:00:00:03"), QStringLiteral("Old Pad"), {kServiceText});
    const QString pad = addPad();

    central->scanForPeripheralsWithServices({kService});
    EXPECT_TRUE(central->isScanning());
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("discovered Velmora Pad")); }, kCentralWaitMs));
    // Every property change makes Qt report the device again.
    bluez->setRssi(pad, -40);
    bluez->setRssi(pad, -41);
    // The remembered device is reported once it is heard.
    bluez->setRssi(remembered, -60);
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("discovered Old Pad")); }, kCentralWaitMs));
    // Gives repeated reports time to arrive before the counts are taken.
    processEventsFor(200);
    EXPECT_EQ(delegate.count(QStringLiteral("discovered Velmora Pad")), 1);
    EXPECT_EQ(delegate.count(QStringLiteral("discovered Old Pad")), 1);
    EXPECT_FALSE(delegate.has(QStringLiteral("discovered Speaker")));

    // A new scan reports the device again, as a new object with the same identifier.
    const auto first = delegate.lastPeripheral;
    central->stopScan();
    EXPECT_FALSE(central->isScanning());
    delegate.events.clear();
    central->scanForPeripheralsWithServices({kService});
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("discovered Old Pad")); }, kCentralWaitMs));
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("discovered Velmora Pad")); }, kCentralWaitMs));
    // Each scan gives a new peripheral object.
    EXPECT_NE(delegate.lastPeripheral, first);
}

TEST_F(QtBluetoothCentral, ScanReportsADeviceThatStartsAdvertisingAfterTheScanBegan)
{
    // The usual order: the window scans, then the client app is opened.
    ASSERT_NO_FATAL_FAILURE(createPoweredOn());
    central->scanForPeripheralsWithServices({kService});
    // The pad is added only once BlueZ has seen StartDiscovery, so it appears during the scan
    // rather than being there already.
    ASSERT_TRUE(
        waitUntil([&] { return bluez->calls(QStringLiteral("/org/bluez/hci0")).contains(QStringLiteral("StartDiscovery")); },
                  kCentralWaitMs));
    addPad();
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("discovered Velmora Pad")); }, kCentralWaitMs))
        << delegate.events.join('\n').toStdString();
    EXPECT_EQ(delegate.lastAdvertisement.serviceUuids, QList<QUuid>{kService});
}

TEST_F(QtBluetoothCentral, ReportsARefusedConnectionAndALostLink)
{
    ASSERT_NO_FATAL_FAILURE(createPoweredOn());
    const QString device = addPad();
    ASSERT_NO_FATAL_FAILURE(discoverPad());

    // BlueZ answers Connect with this error. The delegate's failure event names
    // QLowEnergyController as its source.
    bluez->setConnectError(device, QStringLiteral("org.bluez.Error.Failed"));
    central->connectPeripheral(delegate.lastPeripheral);
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("failed Velmora Pad QLowEnergyController")); }, kCentralWaitMs))
        << delegate.events.join('\n').toStdString();
    EXPECT_FALSE(delegate.lastError->localizedDescription.isEmpty());
    EXPECT_EQ(delegate.lastPeripheral->state(), KTBluetoothPeripheralState::Disconnected);

    // An empty error name lets Connect succeed again.
    bluez->setConnectError(device, QString());
    ASSERT_NO_FATAL_FAILURE(connectPad());
    bluez->dropLink(device);
    // The lost link must arrive as a disconnect and as the last event, not as a second failure,
    // which the count below checks.
    ASSERT_TRUE(waitUntil([&] { return delegate.events.last().startsWith(QStringLiteral("disconnected Velmora Pad")); }, kCentralWaitMs))
        << delegate.events.join('\n').toStdString();
    EXPECT_EQ(delegate.lastPeripheral->state(), KTBluetoothPeripheralState::Disconnected);
    EXPECT_EQ(delegate.count(QStringLiteral("failed Velmora Pad QLowEnergyController")), 1);
}

TEST_F(QtBluetoothCentral, StateFollowsTheAdapterAndEndsLinksWhenPowerGoes)
{
    ASSERT_NO_FATAL_FAILURE(createPoweredOn());
    addPad();
    ASSERT_NO_FATAL_FAILURE(discoverPad());
    ASSERT_NO_FATAL_FAILURE(connectPad());

    // The disconnect caused by power loss names KTBluetoothCentral as its source, and the state
    // becomes 4, PoweredOff.
    bluez->setPowered(false);
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("disconnected Velmora Pad KTBluetoothCentral")); }, kCentralWaitMs))
        << delegate.events.join('\n').toStdString();
    EXPECT_EQ(central->state(), KTBluetoothCentralState::PoweredOff);
    EXPECT_TRUE(delegate.has(QStringLiteral("state 4")));

    // Scanning and connecting need power.
    central->scanForPeripheralsWithServices({kService});
    // Scanning is refused at once, while a connect is refused by a failure event on a later turn.
    EXPECT_FALSE(central->isScanning());
    central->connectPeripheral(delegate.lastPeripheral);
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("failed Velmora Pad KTBluetoothCentral")); }, kCentralWaitMs));

    bluez->setPowered(true);
    // The first "state 5" came from createPoweredOn, so a count of two means power is back.
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("state 5")) == 2; }, kCentralWaitMs));
    bluez->removeAdapter();
    // With no adapter the state is 2, Unsupported. The third "state 5" below shows that a new
    // adapter is picked up.
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("state 2")); }, kCentralWaitMs));
    EXPECT_EQ(central->state(), KTBluetoothCentralState::Unsupported);
    bluez->addAdapter();
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("state 5")) == 3; }, kCentralWaitMs))
        << delegate.events.join('\n').toStdString();
}

TEST_F(QtBluetoothCentral, StartsUnknownThenTellsWhyBluetoothCannotBeUsed)
{
    struct Case {
        const char* name;
        std::function<void(FakeBluez&)> arrange;
        QString expected;
    };
    const std::vector<Case> cases{
        {"no adapter", [](FakeBluez& fake) { fake.removeAdapter(); }, QStringLiteral("state 2")},
        {"BlueZ refuses this user", [](FakeBluez& fake) { fake.setBluezDenied(true); }, QStringLiteral("state 3")},
        {"adapter off", [](FakeBluez& fake) { fake.setPowered(false); }, QStringLiteral("state 4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts BlueZ afresh with one adapter and then breaks it in its own way.
        bluez->reset();
        bluez->addAdapter();
        c.arrange(*bluez);
        delegate.events.clear();
        central = KTBluetoothCentral::create(&delegate);
        // The state is Unknown straight after create, and the real one arrives only as an event.
        EXPECT_EQ(central->state(), KTBluetoothCentralState::Unknown);
        ASSERT_TRUE(waitUntil([&] { return !delegate.events.isEmpty(); }, kCentralWaitMs));
        // The extra 50 ms lets any second state event show up, since exactly one is expected.
        processEventsFor(50);
        EXPECT_EQ(delegate.events, QStringList{c.expected});
        // Destroyed here so that the next case's create starts with no central left from this one.
        central.reset();
    }
}

TEST_F(QtBluetoothCentral, CancelWhileConnectingLeavesNoLinkBehind)
{
    ASSERT_NO_FATAL_FAILURE(createPoweredOn());
    const QString device = addPad();
    ASSERT_NO_FATAL_FAILURE(discoverPad());
    central->connectPeripheral(delegate.lastPeripheral);
    // connectPeripheral sets Connecting at once, before BlueZ answers.
    EXPECT_EQ(delegate.lastPeripheral->state(), KTBluetoothPeripheralState::Connecting);
    central->cancelPeripheralConnection(delegate.lastPeripheral);
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("disconnected Velmora Pad")); }, kCentralWaitMs));
    // BlueZ is asked to drop the link it may still complete, and Qt's late news of it is not passed on.
    ASSERT_TRUE(waitUntil([&] { return bluez->calls(device).contains(QStringLiteral("Disconnect")); }, kCentralWaitMs));
    // After 200 ms there must be no link, no connected event and exactly one disconnect.
    processEventsFor(200);
    EXPECT_FALSE(bluez->isConnected(device));
    EXPECT_FALSE(delegate.has(QStringLiteral("connected Velmora Pad")));
    EXPECT_EQ(delegate.count(QStringLiteral("disconnected Velmora Pad")), 1);
}

TEST_F(QtBluetoothCentral, LinkCanBeEndedFromInsideAValueCallback)
{
    // A client's disconnect request arrives as a value, and its handler ends the link at once.
    ASSERT_NO_FATAL_FAILURE(createPoweredOn());
    addPad();
    ASSERT_NO_FATAL_FAILURE(discoverPad());
    ASSERT_NO_FATAL_FAILURE(connectPad());
    const auto record = discoverGatt();
    ASSERT_NE(record, nullptr);
    auto pad = delegate.lastPeripheral;
    pad->setNotifyValue(true, record->characteristic(kIn));
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("notify on ") + kInText); }, kCentralWaitMs));
    // Runs after the delegate records a value, so the cancel happens during that value's delivery.
    delegate.afterValue = [&](const std::shared_ptr<KTBluetoothPeripheral>& peripheral) {
        central->cancelPeripheralConnection(peripheral);
    };

    const QString in = FakeBluez::characteristicPath(service, 1);
    ASSERT_TRUE(bluez->pushValue(in, hex("04 7C 7C")));
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("disconnected Velmora Pad")); }, kCentralWaitMs));
    processEventsFor(100);
    // Flushes the deferred deletions the cancel posted, so that any use of freed objects shows up
    // within this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The value is delivered once, even though the link ends while it is being handled.
    EXPECT_EQ(delegate.count(QStringLiteral("value %1 047c7c").arg(kInText)), 1);
    EXPECT_EQ(pad->state(), KTBluetoothPeripheralState::Disconnected);
}

}  // namespace
