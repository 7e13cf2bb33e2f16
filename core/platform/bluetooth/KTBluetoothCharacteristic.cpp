/*
 * The constructor only stores its arguments; the service is held weakly.
 */
#include "KTBluetoothCharacteristic.h"

KTBluetoothCharacteristic::KTBluetoothCharacteristic(const QUuid& uuid, Properties properties,
                                                     const std::shared_ptr<KTBluetoothService>& service)
    : uuid_(uuid), properties_(properties), service_(service)
{
}
