/*
 * Finds a service's characteristic by UUID with a linear scan of the discovered list. The first
 * match wins, and the result is null when nothing matches or nothing is discovered yet.
 */
#include "KTBluetoothService.h"

#include "KTBluetoothCharacteristic.h"

std::shared_ptr<KTBluetoothCharacteristic> KTBluetoothService::characteristic(const QUuid& uuid) const
{
    for (const auto& characteristic : characteristics_) {
        if (characteristic->uuid() == uuid)
            return characteristic;
    }
    return nullptr;
}
