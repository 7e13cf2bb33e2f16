#pragma once
// A client connected over USB (usbmuxd or the loop-back channel). The hub knows it by the device
// channel it described itself on: a usbmuxd channel also carries the device number, the loop-back
// channel carries none, so the channel is the one key every USB client has.

#include "VXClient.h"
#include "VelmoraCoreMacExport.h"

#include <memory>

class KTDeviceChannel;

class VELMORA_EXPORT VXUSBClient : public VXClient {
public:
    QString kindName() const override;

    // The channel the client's description came over; null once that channel is gone, and for a
    // record read from a dictionary alone. Held weakly: a client record the window still holds
    // never keeps a closed channel alive. Never serialised.
    std::shared_ptr<KTDeviceChannel> channel() const { return channel_.lock(); }
    void setChannel(const std::shared_ptr<KTDeviceChannel>& channel) { channel_ = channel; }

private:
    std::weak_ptr<KTDeviceChannel> channel_;
};
