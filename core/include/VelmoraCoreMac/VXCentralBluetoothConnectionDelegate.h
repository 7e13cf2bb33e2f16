#pragma once
// What one Bluetooth LE connection tells its manager: the client of an accepted handshake, each
// complete message by kind, and the client's request to disconnect. Main thread only; the data
// views are valid for the duration of the call.

#include "VelmoraCoreMacExport.h"

#include <QByteArrayView>

#include <memory>

class VXBluetoothClient;
class VXCentralBluetoothConnection;

class VELMORA_EXPORT VXCentralBluetoothConnectionDelegate {
public:
    virtual ~VXCentralBluetoothConnectionDelegate() = default;

    virtual void didReceiveClient(VXCentralBluetoothConnection* connection, const std::shared_ptr<VXBluetoothClient>& client) = 0;
    virtual void didReceiveChangeData(VXCentralBluetoothConnection* connection, QByteArrayView data) = 0;
    virtual void didReceiveSyncData(VXCentralBluetoothConnection* connection, QByteArrayView data) = 0;
    virtual void didReceivePureMIDIData(VXCentralBluetoothConnection* connection, QByteArrayView data) = 0;
    virtual void didReceiveRangeData(VXCentralBluetoothConnection* connection, QByteArrayView data) = 0;
    virtual void VXCentralBluetoothConnectionDidReceiveDisconnectRequest(VXCentralBluetoothConnection* connection) = 0;
};
