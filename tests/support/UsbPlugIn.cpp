/*
 * Plugs a client into the fake usbmuxd hub for tests that work above the hub. The device is set to
 * accept and then attached, and the test waits until the shared cordlink manager's server lists a
 * channel for it. Only then is the client's end of that channel taken. plugInUsbClient builds on
 * connectUsbDevice and sends one description frame.
 */
#include "UsbPlugIn.h"

#include "KTCentralCordlinkManager.h"
#include "KTDeviceFrameHeader.h"
#include "KTFakeUsbMuxHub.h"
#include "TestSupport.h"
#include "UsbClientFixtures.h"
#include "VXCordlinkServerConnectionManager.h"

#include <QLocalSocket>

#include <gtest/gtest.h>

namespace velmora::test {

std::unique_ptr<FramePeer> connectUsbDevice(KTFakeUsbMuxHub& usbmuxd, std::uint32_t deviceID)
{
    // Set before attaching, so the behaviour is already in place when the attachment is seen.
    usbmuxd.setConnectBehaviour(deviceID, KTFakeUsbMuxHub::ConnectBehaviour::Accept);
    usbmuxd.attach(deviceID);
    const auto& server = KTCentralCordlinkManager::shared()->connectionManager();
    EXPECT_TRUE(waitUntil([&] { return server.channelWithDeviceID(deviceID) != nullptr; }));
    // Taken even when the wait above timed out; a null socket then gives a null peer.
    auto socket = usbmuxd.takePeer(deviceID);
    return socket ? std::make_unique<FramePeer>(std::move(socket)) : nullptr;
}

std::unique_ptr<FramePeer> plugInUsbClient(KTFakeUsbMuxHub& usbmuxd, std::uint32_t deviceID,
                                           const std::optional<QVariantMap>& record)
{
    auto peer = connectUsbDevice(usbmuxd, deviceID);
    if (peer)
        peer->sendFrame(KTDeviceFrameType::kDeviceInfo, 0,
                        record ? clientDescription(*record) : QByteArray("<plist version=\"1.0\"><dict/></plist>"));
    return peer;
}

}  // namespace velmora::test
