#include "FramePeer.h"
#include "KTDeviceChannel.h"
#include "KTDeviceFrameHeader.h"
#include "KTLogCapture.h"
#include "KTUsbMuxHub.h"
#include "RecordingCordlinkDelegate.h"
#include "TestSupport.h"
#include "UsbMuxEmulator.h"
#include "UsbTestPorts.h"
#include "VXCordlinkServerConnectionManager.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using velmora::test::FramePeer;
using velmora::test::hex;
using velmora::test::UsbMuxEmulator;
using velmora::test::waitUntil;

namespace {

// The libusbmuxd backend against the emulator on a private socket.
class UsbMuxBackend : public ::testing::Test {
protected:
    // First, so that it is let go last.
    UnusedLoopbackPort closedPort;

    void SetUp() override
    {
        ASSERT_TRUE(emulator.isListening());
        emulator.exportAddress();
        VXCordlinkServerConnectionManager::setLocalIPv4Port(closedPort.port());
        ASSERT_TRUE(device.listen(QHostAddress::LocalHost, 0));
    }

    void TearDown() override { manager.reset(); }

    void start()
    {
        VXCordlinkServerConnectionManager::Intervals intervals;
        intervals.rescan = 0.1;
        intervals.ping = 0.05;
        manager = std::make_unique<VXCordlinkServerConnectionManager>(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"),
                                                                      KTUsbMuxHub::create(), intervals);
        manager->setDelegate(&delegate);
    }

    // Attaches a device whose port 4699 reaches the test's client, starts the manager and returns
    // the client's end once the manager lists the channel.
    std::unique_ptr<FramePeer> startWithClientOnDevice(std::uint32_t deviceID, const QString& serialNumber)
    {
        emulator.routePort(deviceID, 4699, device.serverPort());
        emulator.attachDevice(deviceID, serialNumber);
        start();
        if (!waitUntil([&] { return device.hasPendingConnections(); }))
            return nullptr;
        auto peer = std::make_unique<FramePeer>(std::unique_ptr<QIODevice>(device.nextPendingConnection()));
        if (!waitUntil([&] { return manager->channelWithDeviceID(deviceID) != nullptr; }))
            return nullptr;
        return peer;
    }

    UsbMuxEmulator emulator;
    // The client app listening on the device: the emulator relays port 4699 of the device here.
    QTcpServer device;
    RecordingCordlinkDelegate delegate;
    std::unique_ptr<VXCordlinkServerConnectionManager> manager;
};

TEST_F(UsbMuxBackend, AttachedDeviceIsConnectedCarriesFramesAndIsLostOnDetach)
{
    auto peer = startWithClientOnDevice(7, QStringLiteral("00008030-001A2B3C4D5E6F70"));
    ASSERT_TRUE(peer);
    const auto channel = manager->channelWithDeviceID(7);
    EXPECT_EQ(manager->attachedDeviceIDs(), QList<std::uint32_t>{7});
    ASSERT_EQ(emulator.requestsOfType("Listen").size(), 1);
    const auto connects = emulator.requestsOfType("Connect");
    ASSERT_EQ(connects.size(), 1);
    EXPECT_EQ(connects.first().value("DeviceID").toULongLong(), 7u);
    EXPECT_EQ(connects.first().value("PortNumber").toULongLong(), qToBigEndian<std::uint16_t>(4699));

    peer->sendFrame(KTDeviceFrameType::kRangeData, 0, hex("0001 3F800000"));
    ASSERT_TRUE(waitUntil([&] { return delegate.count("didReceiveRangeData") == 1; }));
    const auto range = delegate.callsOf("didReceiveRangeData").first();
    EXPECT_EQ(range.data, hex("0001 3F800000"));
    EXPECT_EQ(range.deviceID, std::optional<std::uint32_t>(7));
    EXPECT_EQ(range.channel, channel);
    ASSERT_TRUE(waitUntil([&] { return !peer->framesOfType(KTDeviceFrameType::kPing).isEmpty(); }));

    // The service closes the device's streams and then sends the notice: the channel may end first.
    emulator.detachDevice(7);
    ASSERT_TRUE(waitUntil([&] { return delegate.count("didDisconnectFromDeviceID") == 1 && manager->attachedDeviceIDs().isEmpty(); }));
    EXPECT_EQ(delegate.callsOf("didDisconnectFromDeviceID").first().deviceID, std::optional<std::uint32_t>(7));
    EXPECT_EQ(delegate.callsOf("didDisconnectFromDeviceID").first().channel, channel);
    EXPECT_TRUE(manager->attachedDeviceIDs().isEmpty());
    EXPECT_TRUE(manager->connectedChannels().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return peer->isClosed(); }));
    velmora::test::processEventsFor(100);
    EXPECT_EQ(delegate.count("didDisconnectFromDeviceID"), 1);
}

TEST_F(UsbMuxBackend, RefusedPortIsLoggedAndNetworkDevicesAreIgnored)
{
    KTLogCapture log;
    emulator.attachDevice(9, QStringLiteral("no-app-listening"));
    emulator.attachDevice(10, QStringLiteral("over-wifi"), QStringLiteral("Network"));
    start();
    ASSERT_TRUE(waitUntil([&] {
        return log.systemContains(QStringLiteral("connection refused by device #9 — no Velmora app listening on port 4699")) &&
               log.systemContains(QStringLiteral("ignoring Network device #10 (not USB)"));
    }));
    EXPECT_EQ(manager->attachedDeviceIDs(), QList<std::uint32_t>{9});
    // The rescan asks again.
    ASSERT_TRUE(waitUntil([&] { return emulator.requestsOfType("Connect").size() >= 2; }));
    for (const auto& request : emulator.requestsOfType("Connect"))
        EXPECT_EQ(request.value("DeviceID").toULongLong(), 9u);
}

TEST_F(UsbMuxBackend, ServiceExitDropsItsDevices)
{
    auto peer = startWithClientOnDevice(3, QStringLiteral("exits-with-the-service"));
    ASSERT_TRUE(peer);
    emulator.stop();
    ASSERT_TRUE(waitUntil([&] { return manager->attachedDeviceIDs().isEmpty() && manager->connectedChannels().isEmpty(); }));
    EXPECT_EQ(delegate.count("didDisconnectFromDeviceID"), 1);
}

// libusbmuxd's thread, once its last watcher leaves while the service is missing, loops without a
// cancellation point when it was not asleep at that moment: the watcher that let go waited for it
// for good (seen under load as the service exited, and at once on a watcher let go as it started).
// Run as a child, so that a hang fails the test instead of the whole program.
TEST(UsbMuxBackendWithoutService, LettingGoWhileTheServiceIsMissingEnds)
{
    constexpr const char* kChildVariable = "VELMORA_TEST_USBMUX_LET_GO_CHILD";
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        QTemporaryDir nowhere;
        qputenv("USBMUXD_SOCKET_ADDRESS", QByteArray("UNIX:") + nowhere.filePath("usbmuxd").toLocal8Bit());
        for (int i = 0; i < 5; ++i) {
            auto hub = KTUsbMuxHub::create();
            hub->startWatching();
        }
        std::exit(0);
    }
    const auto status = velmora::test::runTestInChildProcess("UsbMuxBackendWithoutService.LettingGoWhileTheServiceIsMissingEnds",
                                                             kChildVariable, 120000);
    ASSERT_TRUE(status) << "letting go of the service's watch hung";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(UsbMuxBackendWithoutService, LogsOnceAndTheLoopbackChannelStillWorks)
{
    QTemporaryDir nowhere;
    qputenv("USBMUXD_SOCKET_ADDRESS", QByteArray("UNIX:") + nowhere.filePath("usbmuxd").toLocal8Bit());
    QTcpServer localClient;
    ASSERT_TRUE(localClient.listen(QHostAddress::LocalHost, 0));
    VXCordlinkServerConnectionManager::setLocalIPv4Port(localClient.serverPort());
    KTLogCapture log;
    VXCordlinkServerConnectionManager::Intervals intervals;
    intervals.localIPv4Retry = 0.05;
    VXCordlinkServerConnectionManager manager(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"), KTUsbMuxHub::create(), intervals);
    ASSERT_TRUE(waitUntil([&] { return manager.hasLocalIPv4Channel(); }));
    velmora::test::processEventsFor(200);
    const QStringList notRunning = log.systemLines().filter(QStringLiteral("usbmuxd is not running"));
    EXPECT_EQ(notRunning.size(), 1);
}

}  // namespace
