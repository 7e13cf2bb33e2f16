#pragma once
// What a transport panel shows. Two states are equal when they are the same case with every field
// equal (lists element by element, optional texts both absent or both present and equal); a panel
// rebuilds its content only for a state that is not equal to the one it shows.

#include "KTConnectedClient.h"
#include "KTDiscoveredDevice.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace KTTransportPanelStates {
// Nothing is happening: a title, an optional explanation, the scan call-to-action, a caption.
struct idle {
    QString title;
    std::optional<QString> body;
    bool showsScanCTA = false;
    std::optional<QString> waitingCaption;
    bool operator==(const idle&) const = default;
};
// A scan runs; foundCount is shown as given and need not be the number of devices listed.
struct scanning {
    int foundCount = 0;
    QList<KTDiscoveredDevice> devices;
    bool operator==(const scanning&) const = default;
};
// A connection attempt runs.
struct connecting {
    std::optional<QString> deviceName;
    bool operator==(const connecting&) const = default;
};
// One or more clients are connected.
struct connected {
    QList<KTConnectedClient> clients;
    bool operator==(const connected&) const = default;
};
// The transport cannot be used (Bluetooth off or not permitted).
struct warning {
    QString title;
    QString body;
    std::optional<QString> primaryTitle;
    QString secondaryTitle;
    bool operator==(const warning&) const = default;
};
// A connection attempt failed, with a diagnostic the user can copy.
struct failed {
    QString title;
    QString body;
    QString diagnostic;
    QString primaryTitle;
    QString secondaryTitle;
    bool operator==(const failed&) const = default;
};
}  // namespace KTTransportPanelStates

// The cases in this order; a default state is idle with an empty title and nothing else.
struct KTTransportPanelState
    : std::variant<KTTransportPanelStates::idle, KTTransportPanelStates::scanning, KTTransportPanelStates::connecting,
                   KTTransportPanelStates::connected, KTTransportPanelStates::warning, KTTransportPanelStates::failed> {
    using idle = KTTransportPanelStates::idle;
    using scanning = KTTransportPanelStates::scanning;
    using connecting = KTTransportPanelStates::connecting;
    using connected = KTTransportPanelStates::connected;
    using warning = KTTransportPanelStates::warning;
    using failed = KTTransportPanelStates::failed;
    using variant::variant;
};
