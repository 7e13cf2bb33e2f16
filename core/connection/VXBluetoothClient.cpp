/*
 * Gives the Bluetooth LE client its kind name, the fixed text "VXBluetoothClient".
 */
#include "VXBluetoothClient.h"

QString VXBluetoothClient::kindName() const
{
    return QStringLiteral("VXBluetoothClient");
}
