#pragma once
// While alive, KTBluetoothCentral::create() makes FakeBluetoothCentral objects instead of the
// platform backend, so code that makes its own central (the Bluetooth LE manager) runs on the fake.

#include "FakeBluetoothCentral.h"

namespace velmora::test {

class [[nodiscard]] FakeBluetoothCentralFactory {
public:
    FakeBluetoothCentralFactory();
    ~FakeBluetoothCentralFactory();
    FakeBluetoothCentralFactory(const FakeBluetoothCentralFactory&) = delete;
    FakeBluetoothCentralFactory& operator=(const FakeBluetoothCentralFactory&) = delete;

    // The central made last; null before the first create(). Owned by whoever called create().
    FakeBluetoothCentral* central() const { return latest_; }
    int createdCount() const { return created_; }

private:
    FakeBluetoothCentral* latest_ = nullptr;
    int created_ = 0;
};

}  // namespace velmora::test
