// The whole Bluetooth LE road on the Qt Bluetooth backend against a fake bluetoothd: discovery,
// connection, notifications, the handshake on the typed characteristic, the reply written without
// response, a configuration, a range command and the MIDI it causes (memory MIDI backend).

#include "BluetoothClientService.h"
#include "ClientMessageFixtures.h"
#include "FakeAlertPresenter.h"
#include "FakeBluezTest.h"
#include "KTCentralTransmissionManager.h"
#include "KTConnectionTypeConfiguration.h"
#include "KTMIDIManager.h"
#include "MemoryMidiBackend.h"
#include "RecordingManagerDelegate.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// Generous: the fake is a python process on a possibly busy machine, and the client's
// characteristics are switched on over four seconds.
constexpr int kWaitMs = 30000;

// A message as the client sends it: in notifications of 20 bytes (the smallest link's), the end
// marker on the last.
void push(FakeBluez& bluez, const QString& characteristic, const QByteArray& message)
{
    for (qsizetype offset = 0; offset < message.size(); offset += 20) {
        const bool last = offset + 20 >= message.size();
        ASSERT_TRUE(bluez.pushValue(characteristic, message.mid(offset, 20) + (last ? "||" : "")))
            << bluez.lastError().toStdString();
    }
}

// The client's description, as its first message on in.
QByteArray description()
{
    return QByteArray(1, '\0')
        + R"({"type":"VXBluetoothClient","connectionName":"Pad","apiVersion":"2.1","uniqueIdentifier":"pad-1"})";
}

// The manager on the Qt Bluetooth backend, with MIDI in memory and alerts kept.
class BluetoothManagerOnBluez : public FakeBluezTest {
protected:
    void SetUp() override
    {
        FakeBluezTest::SetUp();
        if (IsSkipped())
            return;
        auto midiConfiguration = std::make_shared<KTConnectionTypeConfiguration>();
        midiConfiguration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
        KTMIDIManager::initSharedMinimalWithConnectionConfiguration(midiConfiguration);
        KTAlertPresenter::setShared(alerts);
        manager = std::make_unique<VXCentralBluetoothManager>(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2.3"));
        manager->setDelegate(&delegate);
        manager->setAcceptedClientTest([this](const std::shared_ptr<VXClient>& client) { return delegate.lists(client); });
        manager->setTransmissionManager(KTCentralTransmissionManager::sharedInstance());
    }

    void TearDown() override
    {
        if (!manager)
            return;
        manager.reset();
        // The backend lets go of Qt's objects on a later turn; let it, so nothing is left over.
        processEventsFor(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KTMIDIManager::setShared(nullptr);
        KTAlertPresenter::setShared(nullptr);
    }

    MemoryMidiBackend midi;
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    RecordingManagerDelegate delegate;
    std::unique_ptr<VXCentralBluetoothManager> manager;
};

TEST_F(BluetoothManagerOnBluez, FromDiscoveryToMidi)
{
    const QString device = bluez->addLeDevice(QStringLiteral("AA:BB:CC:00:00:11"), QStringLiteral("Velmora Pad"), {kServiceText});
    const QString service = bluez->addClientService(device);
    const QString out = FakeBluez::characteristicPath(service, 0);
    const QString in = FakeBluez::characteristicPath(service, 1);
    const QString realtime = FakeBluez::characteristicPath(service, 2);

    ASSERT_TRUE(waitUntil([&] { return manager->bluetoothPowerOn(); }, kWaitMs));
    manager->scan();
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("start connecting Velmora Pad")); }, kWaitMs))
        << delegate.events.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return bluez->isNotifying(out) && bluez->isNotifying(in) && bluez->isNotifying(realtime); },
                          kWaitMs));
    EXPECT_TRUE(bluez->isConnected(device));

    push(*bluez, in, description());
    ASSERT_TRUE(waitUntil([&] { return bluez->writtenValues(out).size() == 2; }, kWaitMs)) << delegate.events.join('\n').toStdString();
    const QList<QByteArray> written = bluez->writtenValues(out);
    EXPECT_EQ(written[0], QByteArray(R"({"v":"2.1"}||)"));
    ASSERT_TRUE(written[1].endsWith("||"));
    EXPECT_EQ(QJsonDocument::fromJson(written[1].chopped(2)).object().value(QStringLiteral("version")).toString(),
              QStringLiteral("1.2.3"));
    EXPECT_EQ(bluez->writeTypes(out), (QStringList{QStringLiteral("command"), QStringLiteral("command")}));
    ASSERT_EQ(delegate.clients.size(), 1);
    const auto client = delegate.clients.first();
    EXPECT_TRUE(delegate.has(QStringLiteral("finish Pad")));

    push(*bluez, in, QByteArray(1, '\1') + oneControlConfiguration());
    ASSERT_TRUE(waitUntil([&] { return client->configuration() != nullptr; }, kWaitMs));
    push(*bluez, realtime, rangePacket({{1, 511}}));
    // Waited for by its own value: a message that came before it does not end the wait but shows below.
    ASSERT_TRUE(waitUntil([&] { return midi.sentBytes().contains(hex("B0 07 7F")); }, kWaitMs)) << shown(midi.sentBytes());
    EXPECT_EQ(midi.sentBytes(), QList<QByteArray>{hex("B0 07 7F")}) << shown(midi.sentBytes());

    // The client goes away: the window is told, and the next scan starts from nothing.
    bluez->dropLink(device);
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("disconnect Pad")); }, kWaitMs))
        << delegate.events.join('\n').toStdString();
    EXPECT_TRUE(manager->ktDiscoveredDevices().isEmpty());
    EXPECT_TRUE(alerts->alerts().isEmpty());
    manager->clientDidDisconnect(client);
}

// The client goes away and comes back, and sends its description when it is subscribed, as the
// app does. BlueZ keeps a D-Bus client's notify sessions across a link drop and writes them to the
// peripheral as soon as the next link is up, before the program listens again: a description sent
// then would be lost, and the program's own requests would then reach nobody.
TEST_F(BluetoothManagerOnBluez, ALinkThatDropsAndComesBackCompletesItsHandshakeAgain)
{
    const QString device = bluez->addLeDevice(QStringLiteral("AA:BB:CC:00:00:12"), QStringLiteral("Velmora Pad"), {kServiceText});
    const QString service = bluez->addClientService(device);
    const QString out = FakeBluez::characteristicPath(service, 0);
    const QString in = FakeBluez::characteristicPath(service, 1);
    bluez->notifyOnSubscribe(in, description() + "||");

    ASSERT_TRUE(waitUntil([&] { return manager->bluetoothPowerOn(); }, kWaitMs));
    for (int link = 1; link <= 2; ++link) {
        SCOPED_TRACE(link);
        manager->scan();
        // The reply and the program's own description, on each link.
        ASSERT_TRUE(waitUntil([&] { return bluez->writtenValues(out).size() == 2 * link; }, kWaitMs))
            << delegate.events.join('\n').toStdString() << "\ncalls on in: " << bluez->calls(in).join(' ').toStdString();
        EXPECT_EQ(delegate.count(QStringLiteral("finish Pad")), link);
        ASSERT_EQ(delegate.clients.size(), 1);
        const auto client = delegate.clients.first();
        bluez->dropLink(device);
        ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("disconnect Pad")) == link; }, kWaitMs))
            << delegate.events.join('\n').toStdString();
        manager->clientDidDisconnect(client);
    }
    EXPECT_TRUE(alerts->alerts().isEmpty());
}

}  // namespace
