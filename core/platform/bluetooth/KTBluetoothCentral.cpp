/*
 * Creates the Bluetooth LE central from the factory a test installed, falling back to the Qt
 * Bluetooth backend, and logs which one it chose.
 */
#include "KTBluetoothCentral.h"

#include "KTDispatch.h"
#include "KTLog.h"
#include "KTQtBluetoothCentral.h"

namespace {

KTBluetoothCentral::Factory& factoryOverride()
{
    static KTBluetoothCentral::Factory factory;
    return factory;
}

}  // namespace

KTBluetoothCentral::~KTBluetoothCentral() = default;

std::unique_ptr<KTBluetoothCentral> KTBluetoothCentral::create(KTBluetoothCentralDelegate* delegate)
{
    Q_ASSERT(KTDispatch::isMainThread());
    // An empty std::function converts to false, so clearing the factory brings back the platform
    // backend.
    if (const Factory& factory = factoryOverride()) {
        qCInfo(lcBle) << "Bluetooth LE backend: test double";
        return factory(delegate);
    }
    qCInfo(lcBle) << "Bluetooth LE backend: Qt Bluetooth (BlueZ over D-Bus)";
    return std::make_unique<KTQtBluetoothCentral>(delegate);
}

void KTBluetoothCentral::setFactoryForTesting(Factory factory)
{
    factoryOverride() = std::move(factory);
}
