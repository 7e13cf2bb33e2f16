// The fake central is what the Bluetooth LE manager's tests stand on: it must be what create()
// hands out while installed, record what it is asked, and answer as the real backend does.

#include "BluetoothClientService.h"
#include "FakeBluetoothCentralFactory.h"
#include "FakeBluetoothPeripheral.h"
#include "KTLogCapture.h"
#include "RecordingBluetoothDelegate.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// Checks the fake central that the Bluetooth LE manager's tests rely on: while a
// FakeBluetoothCentralFactory is alive, KTBluetoothCentral::create returns that factory's central
// and logs it as the backend. The first test scripts a whole connection by hand, with the test
// playing the peripheral's side through the fake, and then compares the calls the fake recorded
// with the events the delegate recorded. The second test lets the fake answer by itself and checks
// that its answers come on later event-loop turns and that a second cancel is not reported.
TEST(FakeBluetoothCentral, StandsInForThePlatformWhileInstalledAndRecordsADrivenConnection)
{
    RecordingBluetoothDelegate delegate;
    KTLogCapture log;
    std::unique_ptr<KTBluetoothCentral> central;
    FakeBluetoothCentralFactory factory;
    central = KTBluetoothCentral::create(&delegate);
    ASSERT_EQ(factory.central(), central.get());
    EXPECT_TRUE(log.systemContains(QStringLiteral("Bluetooth LE backend: test double")));
    auto* fake = factory.central();

    // The delegate records this PoweredOn as "state 5".
    fake->setState(KTBluetoothCentralState::PoweredOn);
    central->scanForPeripheralsWithServices({kService});
    EXPECT_TRUE(central->isScanning());
    const QUuid id("{11111111-2222-3333-4444-555555555555}");
    auto pad = fake->makePeripheral(QStringLiteral("Pad"), id);
    pad->addService(kService, {kOut, kIn});
    // Each request the central makes is answered here by the matching fake call, such as
    // completeConnection after connectPeripheral, so the order of the delegate's events follows
    // this script.
    fake->discover(pad, {QStringLiteral("Pad"), {kService}});
    central->stopScan();
    central->connectPeripheral(pad);
    fake->completeConnection(pad);
    pad->discoverServices({kService});
    pad->finishServiceDiscovery();
    pad->discoverCharacteristics(pad->services().first());
    pad->finishCharacteristicDiscovery(kService);
    pad->setNotifyValue(true, pad->characteristic(kIn));
    pad->confirmNotification(kIn);
    pad->receiveValue(kIn, hex("00 7B 7C 7C"));
    pad->writeValueWithoutResponse(hex("01 02"), pad->characteristic(kOut));
    central->cancelPeripheralConnection(pad);
    // The disconnect is reported on a later turn, so the test waits for it before reading either
    // list.
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("disconnected Pad")); }));

    const QString idText = QStringLiteral("11111111-2222-3333-4444-555555555555");
    // Calls name UUIDs in upper case and bytes as spaced hex, while the delegate's value event
    // uses lower-case hex with no spaces. The received value is not a call, so it shows only in
    // the events.
    EXPECT_EQ(fake->calls(), (QStringList{
                                 QStringLiteral("scan 293E27BA-4906-48DA-9D70-696E1C95BEBC"),
                                 QStringLiteral("stopScan"),
                                 QStringLiteral("connect ") + idText,
                                 QStringLiteral("discoverServices ") + idText,
                                 QStringLiteral("discoverCharacteristics %1 293E27BA-4906-48DA-9D70-696E1C95BEBC").arg(idText),
                                 QStringLiteral("notify on %1 7CC1EABF-FDAC-4AB3-8EC1-F5268E031202").arg(idText),
                                 QStringLiteral("write %1 0224514F-F649-4565-B7BD-F275118EE573 01 02").arg(idText),
                                 QStringLiteral("cancel ") + idText,
                             }));
    ASSERT_EQ(fake->writes().size(), 1);
    EXPECT_EQ(fake->writes().first().bytes, hex("01 02"));
    EXPECT_EQ(delegate.events, (QStringList{
                                   QStringLiteral("state 5"),
                                   QStringLiteral("discovered Pad"),
                                   QStringLiteral("connected Pad"),
                                   QStringLiteral("services 1"),
                                   QStringLiteral("characteristics 2"),
                                   QStringLiteral("notify on 7CC1EABF-FDAC-4AB3-8EC1-F5268E031202"),
                                   QStringLiteral("value 7CC1EABF-FDAC-4AB3-8EC1-F5268E031202 007b7c7c"),
                                   QStringLiteral("disconnected Pad"),
                               }));
}

TEST(FakeBluetoothCentral, AnswersByItselfOnLaterTurnsWhenAsked)
{
    RecordingBluetoothDelegate delegate;
    velmora::test::FakeBluetoothCentral central(&delegate);
    // From here on, every request is answered by the fake itself, with no finish or complete calls
    // from the test.
    central.setRespondsAutomatically(true);
    central.setState(KTBluetoothCentralState::PoweredOn);
    auto pad = central.makePeripheral(QStringLiteral("Pad"));
    // The peripheral is made straight from the fake rather than through create(), and is given the
    // recorder as its delegate so that its discovery and notify answers are recorded.
    pad->setDelegate(&delegate);
    pad->addService(kService, {kOut});

    central.connectPeripheral(pad);
    pad->discoverServices({});
    // Just after connect and discoverServices only the state event has arrived, which is why each
    // later step waits.
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("state 5")}) << "answers never come from inside a call";
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("services 1")); }));
    pad->discoverCharacteristics(pad->services().first());
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("characteristics 1")); }));
    pad->setNotifyValue(true, pad->characteristic(kOut));
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("notify on 0224514F-F649-4565-B7BD-F275118EE573")); }));
    EXPECT_TRUE(delegate.has(QStringLiteral("connected Pad")));

    // A cancelled link is reported; a peripheral without a link gets nothing.
    central.cancelPeripheralConnection(pad);
    central.cancelPeripheralConnection(pad);
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("disconnected Pad")); }));
    // Gives a second, wrong disconnect report time to arrive before the count is taken.
    processEventsFor(50);
    EXPECT_EQ(delegate.count(QStringLiteral("disconnected Pad")), 1);
}

}  // namespace
