#pragma once
// One Bluetooth LE device found by a scan, as a scanning panel lists it.

#include <QString>

struct KTDiscoveredDevice {
    // As the Bluetooth layer reports it.
    QString identifier;
    QString name;
    // The second line of the device's row; empty for none.
    QString subtitle;

    bool operator==(const KTDiscoveredDevice&) const = default;
};
