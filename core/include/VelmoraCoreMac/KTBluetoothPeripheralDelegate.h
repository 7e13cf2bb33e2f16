#pragma once
// Events of one peripheral, told to the object set with KTBluetoothPeripheral::setDelegate().
// Every callback arrives on the main thread, on a later turn of the main loop than the request that
// caused it (never from inside a call to the peripheral or the central). `error` is empty on success.

#include "KTBluetoothError.h"
#include "VelmoraCoreMacExport.h"

#include <memory>
#include <optional>

class KTBluetoothCharacteristic;
class KTBluetoothPeripheral;
class KTBluetoothService;

class VELMORA_EXPORT KTBluetoothPeripheralDelegate {
public:
    virtual ~KTBluetoothPeripheralDelegate() = default;

    // Answer to discoverServices(): peripheral->services() now holds the services found.
    virtual void didDiscoverServices(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                     const std::optional<KTBluetoothError>& error) = 0;

    // Answer to discoverCharacteristics(): service->characteristics() now holds them, in the
    // peripheral's order.
    virtual void didDiscoverCharacteristicsForService(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                      const std::shared_ptr<KTBluetoothService>& service,
                                                      const std::optional<KTBluetoothError>& error) = 0;

    // Answer to setNotifyValue(): characteristic->isNotifying() tells the state now in force.
    virtual void didUpdateNotificationStateForCharacteristic(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                             const std::shared_ptr<KTBluetoothCharacteristic>& characteristic,
                                                             const std::optional<KTBluetoothError>& error) = 0;

    // A value arrived (a notification): characteristic->value() holds it. Called for every chunk the
    // peripheral sends, so implementations keep this path cheap.
    virtual void didUpdateValueForCharacteristic(const std::shared_ptr<KTBluetoothPeripheral>& peripheral,
                                                 const std::shared_ptr<KTBluetoothCharacteristic>& characteristic,
                                                 const std::optional<KTBluetoothError>& error) = 0;
};
