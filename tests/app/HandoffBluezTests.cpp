// The Handoff coordinator finding a known client again, wired to the framework as the program wires
// it, over the Qt Bluetooth backend and a fake bluetoothd: the hub tells the coordinator that the
// client left, and the Bluetooth LE manager resets after telling.

#include "BluetoothClientService.h"
#include "FakeAlertPresenter.h"
#include "FakeBluezTest.h"
#include "FakeUserActivityAdvertiser.h"
#include "FrameworkSupport.h"
#include "KTCentralConnectionManager.h"
#include "KTHandoffCoordinatorMac.h"
#include "KTUserDefaults.h"
#include "MemoryMidiBackend.h"
#include "TestSupport.h"
#include "UsbTestPorts.h"
#include "VXCentralBluetoothManager.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// Generous: the fake is a python process on a possibly busy machine, and the client's
// characteristics are switched on over four seconds.
constexpr int kWaitMs = 30000;

const QString kAdapter = QStringLiteral("/org/bluez/hci0");

qsizetype callCount(const FakeBluez& bluez, const QString& path, const QString& method)
{
    return bluez.calls(path).count(method);
}

using HandoffOnBluez = FakeBluezTest;

TEST_F(HandoffOnBluez, ALinkThatDropsEndsInAScanThatFindsTheClientAgain)
{
    const QString device = bluez->addLeDevice(QStringLiteral("AA:BB:CC:00:00:21"), QStringLiteral("Velmora Pad"), {kServiceText});
    const QString service = bluez->addClientService(device);
    const QString in = FakeBluez::characteristicPath(service, 1);

    KTUserDefaults::standardUserDefaults().resetForTesting();
    MemoryMidiBackend midi;
    KTAlertPresenter::setShared(std::make_shared<FakeAlertPresenter>());
    const UnusedLoopbackPort closedPort;
    startFrameworkWithQuietUsb(closedPort.port());
    KTCentralConnectionManager& hub = *KTCentralConnectionManager::sharedInstance();
    VXCentralBluetoothManager* manager = VXCentralBluetoothManager::sharedInstance();
    auto coordinator = std::make_unique<KTHandoffCoordinatorMac>(std::make_shared<FakeUserActivityAdvertiser>(),
                                                                 &VXCentralBluetoothManager::sharedInstance);
    coordinator->start();

    // The user scans; the pad is connected and its client accepted, which makes it a known peer.
    ASSERT_TRUE(waitUntil([&] { return manager->bluetoothPowerOn(); }, kWaitMs));
    manager->scan();
    ASSERT_TRUE(waitUntil([&] { return bluez->isNotifying(in); }, kWaitMs));
    ASSERT_TRUE(bluez->pushValue(
        in,
        QByteArray(1, '\0')
            + R"({"type":"VXBluetoothClient","connectionName":"Pad","apiVersion":"2.1","uniqueIdentifier":"pad-1"}||)"))
        << bluez->lastError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return hub.bluetoothClients().size() == 1; }, kWaitMs));
    ASSERT_TRUE(KTUserDefaults::standardUserDefaults().objectForKey(KTHandoffCoordinatorMac::kLastConnectedAtKey).isValid());
    ASSERT_EQ(callCount(*bluez, kAdapter, QStringLiteral("StartDiscovery")), 1);

    // The pad goes away. BlueZ forgets its signal strength, as it does when a scan ends; the pad
    // is heard again only once the coordinator's scan is running.
    bluez->setRssi(device, 0);
    bluez->dropLink(device);
    ASSERT_TRUE(waitUntil([&] { return hub.bluetoothClients().isEmpty(); }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return callCount(*bluez, kAdapter, QStringLiteral("StartDiscovery")) == 2; }, kWaitMs));
    bluez->setRssi(device, -50);
    ASSERT_TRUE(waitUntil([&] { return callCount(*bluez, device, QStringLiteral("Connect")) == 2 && bluez->isConnected(device); },
                          kWaitMs))
        << "adapter calls: " << bluez->calls(kAdapter).join(' ').toStdString();
    EXPECT_FALSE(manager->isScanning()) << "connecting ends the scan";

    coordinator.reset();
    releaseFramework();
    // The backend lets go of Qt's objects on a later turn; let it, so nothing is left over.
    processEventsFor(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KTUserDefaults::standardUserDefaults().resetForTesting();
}

}  // namespace
