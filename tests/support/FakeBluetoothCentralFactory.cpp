/*
 * Hooks KTBluetoothCentral's factory for this object's lifetime, counting each fake built and
 * remembering the newest.
 */
#include "FakeBluetoothCentralFactory.h"

namespace velmora::test {

FakeBluetoothCentralFactory::FakeBluetoothCentralFactory()
{
    KTBluetoothCentral::setFactoryForTesting([this](KTBluetoothCentralDelegate* delegate) {
        auto central = std::make_unique<FakeBluetoothCentral>(delegate);
        latest_ = central.get();
        ++created_;
        return central;
    });
}

FakeBluetoothCentralFactory::~FakeBluetoothCentralFactory()
{
    // An empty function clears the hook, because the installed lambda captures this.
    KTBluetoothCentral::setFactoryForTesting({});
}

}  // namespace velmora::test
