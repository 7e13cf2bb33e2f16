#pragma once
// What a device channel tells its delegate. Every call comes on the main thread, and the channel
// stays alive for the length of each call, so the delegate may close it or drop it from within.

#include "KTDeviceChannelError.h"
#include "VelmoraCoreMacExport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class KTDeviceChannel;

class VELMORA_EXPORT KTDeviceChannelDelegate {
public:
    virtual ~KTDeviceChannelDelegate() = default;

    // The header callback: a frame's header (type 0 excepted: it ends the channel) before its payload
    // is read. Returning false skips the frame.
    virtual bool shouldAcceptFrame(const std::shared_ptr<KTDeviceChannel>& channel, std::uint32_t type,
                                   std::uint32_t tag, std::uint32_t payloadSize) = 0;

    // The frame callback: a whole accepted frame. The payload is valid only during the call.
    virtual void didReceiveFrame(const std::shared_ptr<KTDeviceChannel>& channel, std::uint32_t type,
                                 std::uint32_t tag, std::span<const std::uint8_t> payload) = 0;

    // The end callback, once per channel that connected: the peer closed it or sent the end of
    // stream (no error), the stream failed or broke the frame format (an error), or close() was
    // called (no error). It always comes on a later turn of the main loop, never from within a
    // call into the channel, and not at all when the channel is destroyed first.
    virtual void didEnd(const std::shared_ptr<KTDeviceChannel>& channel,
                        const std::optional<KTDeviceChannelError>& error) = 0;
};
