// One Bluetooth LE session through the framework as the program starts it: the hub judges and
// lists the client, forwards the manager's progress to the application, and lets the client go
// when its link ends (its transitions stop). And what a test that ends in the middle of one leaves
// to the next: nothing.

#include "BluetoothClientService.h"
#include "ClientMessageFixtures.h"
#include "FakeAlertPresenter.h"
#include "FakeBluetoothCentralFactory.h"
#include "FakeBluetoothPeripheral.h"
#include "FrameworkSupport.h"
#include "KTCentralConnectionManager.h"
#include "KTCentralTransmissionManager.h"
#include "KTConnectionTypeConfiguration.h"
#include "KTEncodedConfiguration.h"
#include "KTMIDIManager.h"
#include "KTMidiAxisData.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "KTNotificationCenter.h"
#include "KTRangeContainerChangeQueue.h"
#include "KTSequenceManager.h"
#include "MemoryMidiBackend.h"
#include "RecordingManagerDelegate.h"
#include "TestSupport.h"
#include "UsbTestPorts.h"
#include "VXCentralBluetoothManager.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

QByteArray typed(quint8 type, const QByteArray& payload)
{
    return QByteArray(1, char(type)) + payload + "||";
}

// The framework as the program starts it, on the fake central, with the application's delegate.
class BluetoothHubSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        KTAlertPresenter::setShared(alerts);
        startFrameworkWithQuietUsb(closedPort.port());
        KTCentralConnectionManager::sharedInstance()->setBluetoothDelegate(&application);
    }

    void TearDown() override
    {
        if (KTCentralConnectionManager* hub = KTCentralConnectionManager::sharedInstance())
            hub->setBluetoothDelegate(nullptr);
        releaseFramework();
    }

    MemoryMidiBackend midi;
    FakeBluetoothCentralFactory bluetooth;
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    const UnusedLoopbackPort closedPort;
    RecordingManagerDelegate application;
};

TEST_F(BluetoothHubSession, TheHubListsTheClientRoutesItsMessagesAndLetsItGo)
{
    KTCentralConnectionManager& hub = *KTCentralConnectionManager::sharedInstance();
    VXCentralBluetoothManager* manager = VXCentralBluetoothManager::sharedInstance();
    ASSERT_EQ(manager->delegate(), &hub);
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
}

// A test that ends while its client glides and sends: a step of the glide waits for the main loop,
// a raw note waits behind it, and the client's transmitting indicator runs. Released then, the
// framework leaves none of it to the next test, which starts a MIDI manager of its own: the waiting
// MIDI goes out to this test's, the glide stops, the indicator ends here, and no mapping of
// container changes is left to send a move of the old control.
TEST_F(BluetoothHubSession, ReleasedInTheMiddleOfAGlideItLeavesNothingToTheNextTest)
{
    FakeBluetoothCentral* central = bluetooth.central();
    central->setState(KTBluetoothCentralState::PoweredOn);
    auto pad = central->makePeripheral(QStringLiteral("Pad"));
    pad->addService(kService, {kOut, kIn, kRealtime});
    VXCentralBluetoothManager::sharedInstance()->scan();
    central->discover(pad);
    central->completeConnection(pad);
    pad->finishServiceDiscovery();
    pad->finishCharacteristicDiscovery(kService);
    pad->receiveValue(kIn, typed(0, R"({"connectionName":"Pad","apiVersion":"2.1","uniqueIdentifier":"pad-1"})"));
    ASSERT_EQ(KTCentralConnectionManager::sharedInstance()->bluetoothClients().size(), 1);
    const auto client = KTCentralConnectionManager::sharedInstance()->bluetoothClients().first();

    ContainerShape gliding;
    gliding.transitionTimeAtTop = 30.0;
    pad->receiveValue(kIn, typed(1, oneControlConfiguration(gliding)));
    pad->receiveValue(kRealtime, rangePacket({{1, 511}}) + "||");
    ASSERT_TRUE(waitUntil([&] { return !midi.sentBytes().isEmpty(); })) << "the glide's first step";
    KTRangeContainerChangeQueue& changes = KTRangeContainerChangeQueue::defaultQueue();
    ASSERT_TRUE(waitUntil([&] { return changes.hasPending(); })) << "a later step, waiting for the loop";
    int stoppedPosts = 0;
    const KTObserverToken observer = KTNotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(KTCentralTransmissionManagerStoppedTransmitting), nullptr,
        [&](const KTNotification&) { ++stoppedPosts; });
    pad->receiveValue(kIn, typed(3, hex("10 3C 64")));
    ASSERT_EQ(KTCentralTransmissionManager::sharedInstance()->timerCount(), 1u);

    releaseFramework();
    EXPECT_FALSE(changes.hasPending());
    EXPECT_TRUE(midi.sentBytes().contains(hex("90 3C 64"))) << shown(midi.sentBytes());
    EXPECT_TRUE(KTSequenceManager::sharedInstance()->playingSequences().isEmpty());
    EXPECT_EQ(KTCentralTransmissionManager::sharedInstance()->timerCount(), 0u);
    EXPECT_EQ(stoppedPosts, 1);

    // The next test hears only what it causes itself.
    midi.clearMessages();
    auto midiConfiguration = std::make_shared<KTConnectionTypeConfiguration>();
    midiConfiguration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
    KTMIDIManager::initSharedMinimalWithConnectionConfiguration(midiConfiguration);
    client->configuration()->dataWrapperWithNumericID(1)->setCurrentRangePosition(0.0, 0, true);
    ASSERT_TRUE(waitUntil([&] { return !changes.hasPending(); }));
    EXPECT_EQ(midi.sentBytes(), QList<QByteArray>{}) << shown(midi.sentBytes());
    EXPECT_EQ(stoppedPosts, 1);
}

}  // namespace
