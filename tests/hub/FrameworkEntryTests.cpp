#include "VelmoraCoreMac/VelmoraCoreMac.h"

#include "FakeBluetoothCentralFactory.h"
#include "FrameworkSupport.h"
#include "MemoryMidiBackend.h"
#include "TestSupport.h"
#include "UsbMuxEmulator.h"
#include "UsbTestPorts.h"
#include "VXCordlinkServerConnectionManager.h"

#include <gtest/gtest.h>

namespace {

// The program's one call at launch, through the framework's public header.
TEST(FrameworkEntry, StartsTheHubBothTransportsAndTheMidiSourceForTheProduct)
{
    velmora::test::MemoryMidiBackend midi;
    velmora::test::FakeBluetoothCentralFactory bluetooth;
    velmora::test::UsbMuxEmulator usbmuxd;  // never the machine's own
    usbmuxd.exportAddress();
    usbmuxd.attachDevice(3, QStringLiteral("00008030-001A2B3C4D5E6F70"));
    const UnusedLoopbackPort closedPort;
    VXCordlinkServerConnectionManager::setLocalIPv4Port(closedPort.port());
    ASSERT_FALSE(KTCentralConnectionManager::sharedInstance());

    VelmoraCoreBaseMac::instantiateWithProductToSendOut(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"),
                                                        QStringLiteral("9.9"));
    EXPECT_TRUE(VelmoraCoreBaseMac::isInitiated());
    KTCentralConnectionManager* hub = KTCentralConnectionManager::sharedInstance();
    ASSERT_TRUE(hub);
    ASSERT_TRUE(KTCentralCordlinkManager::shared());
    EXPECT_EQ(KTCentralCordlinkManager::shared()->delegate(), hub);
    EXPECT_EQ(KTCentralCordlinkManager::shared()->versionToSendOut(), QStringLiteral("1.2"));
    ASSERT_TRUE(VXCentralBluetoothManager::sharedInstance());
    EXPECT_EQ(VXCentralBluetoothManager::sharedInstance()->delegate(), hub);

    ASSERT_TRUE(KTMIDIManager::shared());
    const auto configuration = KTMIDIManager::shared()->connectionConfiguration();
    EXPECT_EQ(configuration->productToSendOut(), QStringLiteral("Velmora Rezerud"));
    EXPECT_FALSE(configuration->usbEnabled() || configuration->btEnabled() || configuration->midiEnabled() ||
                 configuration->vmEnabled() || configuration->audiobusEnabled() || configuration->loggerEnabled());
    ASSERT_EQ(midi.liveSources().size(), 1);
    EXPECT_EQ(midi.liveSources().first().name, QStringLiteral("Velmora Rezerud Output"));

    // The API version given is not what clients are checked against.
    auto client = std::make_shared<VXUSBClient>();
    client->setApiVersion(QStringLiteral("3.0"));
    EXPECT_FALSE(hub->checkVersionForClient(client));

    // The attached device is tried: the answer to the subscription and the notice that followed it
    // are read, so the end of the subscription no longer cuts libusbmuxd short in the middle of one.
    EXPECT_TRUE(velmora::test::waitUntil([&] { return !usbmuxd.requestsOfType(QStringLiteral("Connect")).isEmpty(); }));
    velmora::test::releaseFramework();
}

TEST(FrameworkEntry, VersionSymbolsNameThisBuild)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(VelmoraCoreMacVersionString));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.startsWith(QString::number(static_cast<int>(VelmoraCoreMacVersionNumber)) + QLatin1Char('.'))) << text.toStdString();
}

}  // namespace
