#pragma once
// A client connected over Bluetooth LE. The hub finds it by the peripheral of its connection.

#include "VXClient.h"
#include "VelmoraCoreMacExport.h"

#include <memory>

class KTBluetoothPeripheral;

class VELMORA_EXPORT VXBluetoothClient : public VXClient {
public:
    QString kindName() const override;

    // The link the client came over; set by the Bluetooth LE manager at the handshake, never
    // serialised. Null for a record read from a dictionary alone.
    const std::shared_ptr<KTBluetoothPeripheral>& peripheral() const { return peripheral_; }
    void setPeripheral(std::shared_ptr<KTBluetoothPeripheral> peripheral) { peripheral_ = std::move(peripheral); }

private:
    std::shared_ptr<KTBluetoothPeripheral> peripheral_;
};
