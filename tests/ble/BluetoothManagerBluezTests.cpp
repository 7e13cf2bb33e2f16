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

using BluetoothManagerOnBluez = FakeBluezTest;

TEST_F(BluetoothManagerOnBluez, FromDiscoveryToMidi)
{
    const QString device = bluez->addLeDevice(QStringLiteral("AA:BB:CC:00:00:11"), QStringLiteral("Velmora Pad"), {kServiceText});
    const QString service = bluez->addClientService(device);
    const QString out = FakeBluez::characteristicPath(service, 0);
    const QString in = FakeBluez::characteristicPath(service, 1);
    const QString realtime = FakeBluez::characteristicPath(service, 2);

    MemoryMidiBackend midi;
    auto midiConfiguration = std::make_shared<KTConnectionTypeConfiguration>();
    midiConfiguration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
    KTMIDIManager::initSharedMinimalWithConnectionConfiguration(midiConfiguration);
    auto alerts = std::make_shared<FakeAlertPresenter>();
    KTAlertPresenter::setShared(alerts);
    RecordingManagerDelegate delegate;
    auto manager = std::make_unique<VXCentralBluetoothManager>(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2.3"));
    manager->setDelegate(&delegate);
    manager->setAcceptedClientTest([&](const std::shared_ptr<VXClient>& client) { return delegate.lists(client); });
    manager->setTransmissionManager(KTCentralTransmissionManager::sharedInstance());

    ASSERT_TRUE(waitUntil([&] { return manager->bluetoothPowerOn(); }, kWaitMs));
    manager->scan();
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("start connecting Velmora Pad")); }, kWaitMs))
        << delegate.events.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return bluez->isNotifying(out) && bluez->isNotifying(in) && bluez->isNotifying(realtime); },
                          kWaitMs));
    EXPECT_TRUE(bluez->isConnected(device));

    push(*bluez, in, QByteArray(1, '\0') +
                         R"({"type":"VXBluetoothClient","connectionName":"Pad","apiVersion":"2.1","uniqueIdentifier":"pad-1"})");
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
    ASSERT_TRUE(waitUntil([&] { return !midi.sentBytes().isEmpty(); }, kWaitMs));
    EXPECT_EQ(midi.sentBytes(), QList<QByteArray>{hex("B0 07 7F")});

    // The client goes away: the window is told, and the next scan starts from nothing.
    bluez->dropLink(device);
    ASSERT_TRUE(waitUntil([&] { return delegate.has(QStringLiteral("disconnect Pad")); }, kWaitMs))
        << delegate.events.join('\n').toStdString();
    EXPECT_TRUE(manager->ktDiscoveredDevices().isEmpty());
    EXPECT_TRUE(alerts->alerts().isEmpty());

    manager->clientDidDisconnect(client);
    manager.reset();
    // The backend lets go of Qt's objects on a later turn; let it, so nothing is left over.
    processEventsFor(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KTMIDIManager::setShared(nullptr);
    KTAlertPresenter::setShared(nullptr);
}

}  // namespace
