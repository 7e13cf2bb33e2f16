/*
 * A session with a client app on a USB device, reached through the test's usbmuxd. Port 4699 of
 * device 7 is routed to a local server and the device is attached. The framework runs with its
 * loop-back port closed and finds the client only through the device. It plays a session with it,
 * then drops the client when the device is detached.
 */
#include "EndToEndFixture.h"
#include "KTCentralConnectionManager.h"
#include "TestSupport.h"
#include "UsbTestPorts.h"
#include "VXUSBClient.h"

using velmora::test::EndToEnd;
using velmora::test::FramePeer;
using velmora::test::waitUntil;

namespace {

TEST_F(EndToEnd, UsbDeviceClientPlaysItsControlsAsMidiUntilDetached)
{
    // The client app listening on port 4699 of device 7: usbmuxd relays it to this server.
    QTcpServer device;
    ASSERT_TRUE(device.listen(QHostAddress::LocalHost, 0));
    usbmuxd.routePort(7, 4699, device.serverPort());
    usbmuxd.attachDevice(7, QStringLiteral("00008030-001A2B3C4D5E6F70"));
    const UnusedLoopbackPort closedPort;
    ASSERT_NO_FATAL_FAILURE(startFramework(closedPort.port()));

    ASSERT_TRUE(waitUntil([&] { return device.hasPendingConnections(); }, 20000));
    FramePeer peer(std::unique_ptr<QIODevice>(device.nextPendingConnection()));
    const auto described = describe(peer, 7u);
    ASSERT_NO_FATAL_FAILURE(playSession(peer, described));
    // While attached, the hub finds the client by device ID 7.
    EXPECT_EQ(hub().usbClientWithDeviceID(7u), described);

    usbmuxd.detachDevice(7);
    ASSERT_NO_FATAL_FAILURE(expectClientGone(described));
    EXPECT_FALSE(hub().usbClientWithDeviceID(7u));
}

}  // namespace
