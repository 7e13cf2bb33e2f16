#pragma once
// A client connected over Bluetooth LE. The hub finds it by the peripheral of its connection.

#include "VXClient.h"

class VXBluetoothClient : public VXClient {
public:
    QString kindName() const override;
};
