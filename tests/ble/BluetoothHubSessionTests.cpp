// One Bluetooth LE session through the framework as the program starts it: the hub judges and
// lists the client, forwards the manager's progress to the application, and lets the client go
// when its link ends (its transitions stop).

#include "BluetoothClientService.h"
#include "ClientMessageFixtures.h"
#include "FakeAlertPresenter.h"
#include "FakeBluetoothCentralFactory.h"
#include "FakeBluetoothPeripheral.h"
#include "FrameworkSupport.h"
#include "KTCentralConnectionManager.h"
#include "KTCentralCordlinkManager.h"
#include "KTEncodedConfiguration.h"
#include "KTFakeUsbMuxHub.h"
#include "KTMidiAxisData.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "KTNotificationCenter.h"
#include "MemoryMidiBackend.h"
#include "RecordingManagerDelegate.h"
#include "TestSupport.h"
#include "UsbTestPorts.h"
#include "VelmoraCoreBaseMac.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

QByteArray typed(quint8 type, const QByteArray& payload)
{
    return QByteArray(1, char(type)) + payload + "||";
}

TEST(BluetoothHubSession, TheHubListsTheClientRoutesItsMessagesAndLetsItGo)
{
    MemoryMidiBackend midi;
    FakeBluetoothCentralFactory bluetooth;
    auto alerts = std::make_shared<FakeAlertPresenter>();
    KTAlertPresenter::setShared(alerts);
    // USB stays quiet: a usbmuxd of its own and a loop-back port nothing listens on.
    const UnusedLoopbackPort closedPort;
    VXCordlinkServerConnectionManager::setLocalIPv4Port(closedPort.port());
    KTCentralCordlinkManager::setShared(std::make_unique<KTCentralCordlinkManager>(
        QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"), std::make_shared<KTFakeUsbMuxHub>(),
        VXCordlinkServerConnectionManager::Intervals{}));
    VelmoraCoreBaseMac::instantiateWithProductToSendOut(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"), QStringLiteral("2.1"));
    KTCentralConnectionManager& hub = *KTCentralConnectionManager::sharedInstance();
    VXCentralBluetoothManager* manager = VXCentralBluetoothManager::sharedInstance();
    ASSERT_EQ(manager->delegate(), &hub);
    RecordingManagerDelegate application;
    hub.setBluetoothDelegate(&application);
    int disconnectedPosts = 0;
    const KTObserverToken observer = KTNotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(KTHandoffMacClientDisconnectedNotification), nullptr, [&](const KTNotification&) { ++disconnectedPosts; });

    FakeBluetoothCentral* central = bluetooth.central();
    central->setState(KTBluetoothCentralState::PoweredOn);
    auto pad = central->makePeripheral(QStringLiteral("Pad"));
    pad->addService(kService, {kOut, kIn, kRealtime});
    manager->scan();
    central->discover(pad);
    central->completeConnection(pad);
    pad->finishServiceDiscovery();
    pad->finishCharacteristicDiscovery(kService);
    EXPECT_EQ(application.events, (QStringList{QStringLiteral("start scanning"), QStringLiteral("stop scanning"),
                                               QStringLiteral("start connecting Pad")}));

    const QByteArray description = R"({"connectionName":"Pad","apiVersion":"2.1","uniqueIdentifier":"pad-1"})";
    pad->receiveValue(kIn, typed(0, description));
    const QList<std::shared_ptr<VXBluetoothClient>> listed = hub.bluetoothClients();
    ASSERT_EQ(listed.size(), 1);
    const auto client = listed.first();
    EXPECT_EQ(hub.clientForPeripheral(pad), client);
    EXPECT_EQ(application.events.last(), QStringLiteral("finish Pad"));
    // Asked again on the same link: still one client.
    pad->receiveValue(kIn, typed(0, description));
    EXPECT_EQ(hub.bluetoothClients(), listed);

    // A control whose move to the top glides for 30 s, and a raw note.
    ContainerShape gliding;
    gliding.transitionTimeAtTop = 30.0;
    pad->receiveValue(kIn, typed(1, oneControlConfiguration(gliding)));
    ASSERT_NE(client->configuration(), nullptr);
    pad->receiveValue(kRealtime, rangePacket({{1, 511}}) + "||");
    const auto container = client->configuration()->dataWrapperWithNumericID(1)->midiAxis().first()->rangeContainers().first();
    EXPECT_FALSE(container->sequences().isEmpty());
    pad->receiveValue(kIn, typed(3, hex("10 3C 64")));
    ASSERT_TRUE(waitUntil([&] { return midi.sentBytes().contains(hex("90 3C 64")); }));

    // The client asks to leave.
    pad->receiveValue(kIn, hex("04 7C 7C"));
    ASSERT_TRUE(waitUntil([&] { return application.has(QStringLiteral("disconnect Pad")); }));
    EXPECT_TRUE(hub.clients().isEmpty());
    EXPECT_TRUE(container->sequences().isEmpty()) << "a client that left stops its transitions";
    EXPECT_EQ(disconnectedPosts, 1);
    EXPECT_TRUE(alerts->alerts().isEmpty());

    hub.setBluetoothDelegate(nullptr);
    releaseFramework();
}

}  // namespace
