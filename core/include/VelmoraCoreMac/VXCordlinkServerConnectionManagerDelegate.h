#pragma once
// What the server manager adds for its delegate: each received frame of the client-to-Mac kinds,
// its payload copied into a block of its own, with the channel's device number (absent for the
// loop-back channel) and the channel itself. Frames with an empty payload are never passed on.

#include "VXCordlinkConnectionManagerDelegate.h"
#include "VelmoraCoreMacExport.h"

class VELMORA_EXPORT VXCordlinkServerConnectionManagerDelegate : public VXCordlinkConnectionManagerDelegate {
public:
    // Frame 104: the client's configuration.
    virtual void didReceiveSyncData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                                    std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) = 0;
    // Part of the protocol; the server manager never sends it.
    virtual void didReceiveClientData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                                      std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) = 0;
    // Frame 106: a raw 3-byte MIDI command.
    virtual void didReceivePureMIDIData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                                        std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) = 0;
    // Frame 107: a change command.
    virtual void didReceiveChangeData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                                      std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) = 0;
    // Frame 108: a range command packet (one per control movement).
    virtual void didReceiveRangeData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                                     std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) = 0;
    // Asked at a file frame's header, before its payload (up to 64 MiB) is read: false skips the
    // payload and the channel stays. A file is only worth reading from a channel whose client is
    // accepted.
    virtual bool shouldReceiveFileOnChannel(const std::shared_ptr<KTDeviceChannel>& channel) const
    {
        (void)channel;
        return true;
    }
    // Frame 111: a file record.
    virtual void didReceiveFileRepData(VXCordlinkConnectionManager* manager, const QByteArray& data,
                                       std::optional<std::uint32_t> deviceID, const std::shared_ptr<KTDeviceChannel>& channel) = 0;
};
