/*
 * Tests the USB manager on its own. It cannot be default-constructed and is installed only once as
 * the shared instance. It writes file, tempo and position frames to a device's stream, which a
 * FramePeer on the far end of the fake usbmuxd reads back.
 */
#include "FramePeer.h"
#include "FrameworkSupport.h"
#include "KTCentralCordlinkManager.h"
#include "KTDeviceChannel.h"
#include "KTDeviceFrameHeader.h"
#include "KTFakeUsbMuxHub.h"
#include "KTFileRepresentation.h"
#include "TestSupport.h"
#include "UsbTestPorts.h"

#include <QJsonDocument>
#include <QLocalSocket>

#include <gtest/gtest.h>

using velmora::test::FramePeer;
using velmora::test::hex;
using velmora::test::waitUntil;

namespace {

TEST(CordlinkManager, MadeOnceAndRefusesPlainConstruction)
{
    // Checked at compile time: a manager needs a product, a version, a usbmuxd and intervals.
    static_assert(!std::is_default_constructible_v<KTCentralCordlinkManager>);
    const UnusedLoopbackPort closedPort;
    VXCordlinkServerConnectionManager::setLocalIPv4Port(closedPort.port());
    EXPECT_FALSE(KTCentralCordlinkManager::shared());
    KTCentralCordlinkManager::setShared(std::make_unique<KTCentralCordlinkManager>(
        QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"), std::make_shared<KTFakeUsbMuxHub>(),
        VXCordlinkServerConnectionManager::Intervals()));
    KTCentralCordlinkManager* first = KTCentralCordlinkManager::shared();
    // With a shared manager already set, this call keeps the first one, with its product and
    // version.
    KTCentralCordlinkManager::instantiateWithProductToSendOut(QStringLiteral("Other"), QStringLiteral("9"));
    EXPECT_EQ(KTCentralCordlinkManager::shared(), first);
    EXPECT_EQ(first->productToSendOut(), QStringLiteral("Velmora Rezerud"));
    EXPECT_EQ(first->versionToSendOut(), QStringLiteral("1.2"));
    EXPECT_EQ(first->state(), 0u);
    // The manager is its own connection manager's delegate, so channel events reach it.
    EXPECT_EQ(first->connectionManager().delegate(), first);
    // Released so that later tests start without a shared manager.
    velmora::test::releaseFramework();
}

TEST(CordlinkManager, SendsFileTempoAndPositionFramesToADevice)
{
    const UnusedLoopbackPort closedPort;
    VXCordlinkServerConnectionManager::setLocalIPv4Port(closedPort.port());
    auto usbmuxd = std::make_shared<KTFakeUsbMuxHub>();
    KTCentralCordlinkManager manager(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"), usbmuxd,
                                     VXCordlinkServerConnectionManager::Intervals());
    // Device 4 accepts connections. The wait below lasts until the manager has opened a channel to
    // it, and only then is the far end taken.
    usbmuxd->setConnectBehaviour(4, KTFakeUsbMuxHub::ConnectBehaviour::Accept);
    usbmuxd->attach(4);
    ASSERT_TRUE(waitUntil([&] { return manager.connectionManager().channelWithDeviceID(4) != nullptr; }));
    auto socket = usbmuxd->takePeer(4);
    ASSERT_TRUE(socket);
    FramePeer peer(std::move(socket));

    KTFileRepresentation file;
    file.setFilename(QStringLiteral("Set 1.mid"));
    file.setData(hex("1F 8B 08 00"));
    manager.sendFile(file, 4u);
    manager.sendFile(file, 5u);           // no such device: nothing
    manager.sendFile(file, std::nullopt);  // no device number: nothing
    manager.sendTempo(120.0, 4u);
    manager.sendPosition(-0.5, 4u);
    // The sends to device 5 and to no device add no frames, so exactly three arrive: one file, one
    // tempo and one position.
    ASSERT_TRUE(waitUntil([&] {
        return peer.framesOfType(KTDeviceFrameType::kFileRep).size() + peer.framesOfType(KTDeviceFrameType::kTempo).size() +
                   peer.framesOfType(KTDeviceFrameType::kPosition).size() == 3;
    }));
    const auto files = peer.framesOfType(KTDeviceFrameType::kFileRep);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().tag, 0u);
    // The file goes as a JSON object with its data in base64 and keys in alphabetical order; the
    // four bytes 1F 8B 08 00 become "H4sIAA==".
    EXPECT_EQ(files.first().payload, QByteArrayLiteral(R"({"data":"H4sIAA==","filename":"Set 1.mid"})"));
    // The tempo is the 8-byte double, least significant byte first: 120.0 is 0x405E000000000000.
    EXPECT_EQ(peer.framesOfType(KTDeviceFrameType::kTempo).first().payload, hex("00 00 00 00 00 00 5E 40"));
    // A negative position is sent as given: -0.5 is 0xBFE0000000000000.
    EXPECT_EQ(peer.framesOfType(KTDeviceFrameType::kPosition).first().payload, hex("00 00 00 00 00 00 E0 BF"));
}

}  // namespace
