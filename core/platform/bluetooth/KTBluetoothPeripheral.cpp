/*
 * Gives the peripheral base class an out-of-line default destructor.
 */
#include "KTBluetoothPeripheral.h"

KTBluetoothPeripheral::~KTBluetoothPeripheral() = default;
