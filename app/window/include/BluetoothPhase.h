#pragma once
// Where the window's Bluetooth LE link stands. The view model moves it only through its transitions;
// there is no terminal phase.

#include "VelmoraCoreMac/VXClient.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace BluetoothPhases {
// An attempt runs; the name once the device reported one.
struct connecting {
    std::optional<QString> name;
    bool operator==(const connecting&) const = default;
};
// A client passed the handshake; since is when the window heard of it. The hub owns the client.
struct connected {
    std::shared_ptr<VXClient> client;
    QDateTime since;
    bool operator==(const connected&) const = default;
};
struct poweredOff {
    QString message;
    bool operator==(const poweredOff&) const = default;
};
// Starting up, unsupported or not permitted.
struct unavailable {
    QString message;
    bool operator==(const unavailable&) const = default;
};
// An attempt failed before the handshake.
struct failed {
    QString deviceName;
    QString message;
    QString diagnostic;
    bool operator==(const failed&) const = default;
};
struct idle {
    bool operator==(const idle&) const = default;
};
struct scanning {
    bool operator==(const scanning&) const = default;
};
}  // namespace BluetoothPhases

// The cases in their declaration order. Compared case and fields alike (a connected client by
// identity).
struct BluetoothPhase
    : std::variant<BluetoothPhases::connecting, BluetoothPhases::connected, BluetoothPhases::poweredOff,
                   BluetoothPhases::unavailable, BluetoothPhases::failed, BluetoothPhases::idle, BluetoothPhases::scanning> {
    using connecting = BluetoothPhases::connecting;
    using connected = BluetoothPhases::connected;
    using poweredOff = BluetoothPhases::poweredOff;
    using unavailable = BluetoothPhases::unavailable;
    using failed = BluetoothPhases::failed;
    using idle = BluetoothPhases::idle;
    using scanning = BluetoothPhases::scanning;
    using variant::variant;

    BluetoothPhase() : variant(idle{}) {}

    template <typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(*this);
    }
};
