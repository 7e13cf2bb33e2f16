#pragma once
// A client app plugged in over the fake usbmuxd, for tests that drive the hub from above: the
// device attaches and accepts, the process's USB server lists a channel for it, and the test gets
// the client's end of that channel.

#include "FramePeer.h"

#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class KTFakeUsbMuxHub;

namespace velmora::test {

// The client's end once the shared cordlink manager's server lists the device; null (with a
// failed expectation) when it never does.
std::unique_ptr<FramePeer> connectUsbDevice(KTFakeUsbMuxHub& usbmuxd, std::uint32_t deviceID);

// connectUsbDevice, then the client describes itself with the record given (clientDescription);
// without one, with a description that names no client, which the hub lists as refused.
std::unique_ptr<FramePeer> plugInUsbClient(KTFakeUsbMuxHub& usbmuxd, std::uint32_t deviceID,
                                           const std::optional<QVariantMap>& record);

}  // namespace velmora::test
