#pragma once
// A client connected over USB (usbmuxd or the loop-back channel). The hub knows it by deviceID().

#include "VXClient.h"

class VXUSBClient : public VXClient {
public:
    QString kindName() const override;
};
