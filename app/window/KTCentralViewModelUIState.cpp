// The view model's derivation of the UI state: pure reads of its fields and the meter's rate.

#include "KTCentralViewModel.h"

#include "KTPalette.h"

#include "VelmoraCoreMac/KTCentralThroughputMeter.h"

#include <QStringList>

namespace {

using Panel = KTTransportPanelState;
using Strip = KTDestinationStripView::Mode;

// True only when the optional holds text and that text is not empty, so clientMeta leaves out an
// empty product, version or OS part instead of adding a stray space or separator.
bool present(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

}  // namespace

// The key returned here is the one both panels look up in transmittingClients_, so a row lights
// only when the transmitting notifications use the same identifier for that client.
std::optional<QString> KTCentralViewModel::clientKey(const VXClient& client)
{
    if (client.uniqueIdentifier())
        return client.uniqueIdentifier();
    return client.connectionName();
}

// Example: product "Pad", version "3", OS "17.2" give "Pad 3 · iOS 17.2". A version with no
// product adds nothing, because the version is read only inside the product branch. An OS alone
// gives "iOS 17.2".
QString KTCentralViewModel::clientMeta(const VXClient& client)
{
    QStringList parts;
    if (present(client.productID())) {
        if (present(client.version()))
            parts << *client.productID() + QLatin1Char(' ') + *client.version();
        else
            parts << *client.productID();
    }
    if (present(client.osVersion()))
        parts << KTCentralFormat("iOS %@", {*client.osVersion()});
    return parts.join(QStringLiteral(" · "));
}

KTTransportPanelState KTCentralViewModel::bluetoothPanelState() const
{
    const QString openSettings = KTCentralText("Open Bluetooth Settings");
    // One panel alternative for each phase alternative. The static_assert in the last branch stops
    // the build if a new phase is added without its own branch here.
    return std::visit(
        [&](const auto& phase) -> KTTransportPanelState {
            using Phase = std::decay_t<decltype(phase)>;
            if constexpr (std::is_same_v<Phase, BluetoothPhase::idle>) {
                return Panel::idle{KTCentralText("Not connected"), std::nullopt, true, std::nullopt};
            } else if constexpr (std::is_same_v<Phase, BluetoothPhase::scanning>) {
                // The count and the list come from the same discoveredDevices_, so they cannot
                // disagree.
                return Panel::scanning{static_cast<int>(discoveredDevices_.size()), discoveredDevices_};
            } else if constexpr (std::is_same_v<Phase, BluetoothPhase::connecting>) {
                return Panel::connecting{phase.name};
            } else if constexpr (std::is_same_v<Phase, BluetoothPhase::connected>) {
                KTConnectedClient row;
                // A connected phase without a client still shows one row, named "Connected", with
                // empty meta and never transmitting.
                if (phase.client) {
                    row.name = phase.client->connectionName().value_or(KTCentralText("Connected"));
                    row.meta = clientMeta(*phase.client);
                    const auto key = clientKey(*phase.client);
                    row.isTransmitting = key && transmittingClients_.contains(*key);
                } else {
                    row.name = KTCentralText("Connected");
                }
                return Panel::connected{{row}};
            } else if constexpr (std::is_same_v<Phase, BluetoothPhase::poweredOff>) {
                // Off and unavailable share the same two buttons; the window controller chooses
                // each button's action from the panel's state, not from this phase.
                return Panel::warning{KTCentralText("Bluetooth is off"), phase.message, openSettings, KTCentralText("Retry")};
            } else if constexpr (std::is_same_v<Phase, BluetoothPhase::unavailable>) {
                return Panel::warning{KTCentralText("Bluetooth unavailable"), phase.message, openSettings, KTCentralText("Retry")};
            } else {
                static_assert(std::is_same_v<Phase, BluetoothPhase::failed>);
                return Panel::failed{KTCentralFormat("Couldn't connect to %@", {phase.deviceName}),
                                     phase.message, phase.diagnostic, KTCentralText("Try Again"), KTCentralText("Use USB")};
            }
        },
        static_cast<const BluetoothPhase::variant&>(bluetoothPhase_));
}

KTTransportPanelState KTCentralViewModel::usbPanelState() const
{
    if (usbClients_.isEmpty()) {
        return Panel::idle{KTCentralText("Not connected"),
                           KTCentralText("Connect an iPad or iPhone running a Velmora app with a cable. USB is detected automatically."),
                           false, KTCentralText("Waiting for device")};
    }
    Panel::connected connected;
    for (const auto& client : usbClients_) {
        KTConnectedClient row;
        row.name = present(client->connectionName()) ? *client->connectionName() : KTCentralText("Connected device");
        row.meta = clientMeta(*client);
        const auto key = clientKey(*client);
        row.isTransmitting = key && transmittingClients_.contains(*key);
        connected.clients.append(row);
    }
    return connected;
}

KTCentralUIState KTCentralViewModel::makeUIState() const
{
    KTCentralUIState state;
    state.bluetooth = bluetoothPanelState();
    state.usb = usbPanelState();

    // Without a meter the rate is 0, so only transmittingClients_ can make the strip transmit.
    const std::int64_t rate = services_.throughput ? services_.throughput->messagesPerSecond() : 0;
    const bool transmitting = rate > 0 || !transmittingClients_.isEmpty();
    const bool live = bluetoothPhase_.is<BluetoothPhase::connected>() || !usbClients_.isEmpty();
    const bool failed = bluetoothPhase_.is<BluetoothPhase::failed>();
    const QString port = QString::fromLatin1(kDestinationPortName);

    // Example: Bluetooth failed, no USB client and rate 0 gives openNotTransmitting. The same
    // failure with one USB client listed counts as live, so the strip is idle, or transmitting
    // once the rate exceeds 0.
    if (live && transmitting)
        state.destination = Strip::transmitting{port, rate};
    else if (!live && failed)
        state.destination = Strip::openNotTransmitting{port, KTCentralText("Port is open — nothing is transmitting")};
    else
        state.destination = Strip::idle{port};

    // Precedence is warning, then failed, then live. Idle, scanning or connecting with no USB
    // client leaves the pill empty, and the window then shows its subtitle.
    if (bluetoothPhase_.is<BluetoothPhase::poweredOff>() || bluetoothPhase_.is<BluetoothPhase::unavailable>()) {
        state.pill = KTCentralUIState::Pill{KTCentralText("Attention"), KTPalette::warning(), false};
    } else if (failed) {
        state.pill = KTCentralUIState::Pill{KTCentralText("Disconnected"), KTPalette::danger(), false};
        state.dangerBackground = true;
    } else if (live) {
        state.pill = KTCentralUIState::Pill{KTCentralText("Live"), KTPalette::live(), true};
    }

    // Dimmed only while scanning and only when no USB client is listed, so a live USB panel is
    // never faded.
    state.dimUSBPanel = bluetoothPhase_.is<BluetoothPhase::scanning>() && usbClients_.isEmpty();
    return state;
}
