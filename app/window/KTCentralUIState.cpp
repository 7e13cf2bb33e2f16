/*
 * Builds a fixed set of whole-window preview states, each pairing a Bluetooth panel state, a USB
 * panel state and a destination strip mode, with a pill and page flags where the preview needs
 * them. KTCentralUIState::preview picks one by exact name and previewStateName reads that name
 * from the KTCENTRAL_PREVIEW_STATE environment variable. The texts are literal, not passed through
 * translation, so each preview shows the same words whatever the locale.
 */
#include "KTCentralUIState.h"

#include "KTPalette.h"


namespace {

using Panel = KTTransportPanelState;
using Strip = KTDestinationStripView::Mode;

// The preview texts are the design's own, shown as they stand (not looked up).
const QString kPort = QString::fromLatin1(kDestinationPortName);
const QString kNotConnected = QStringLiteral("Not connected");
const QString kUsbBody = QStringLiteral("Connect an iPad or iPhone running a Velmora app with a cable. USB is detected automatically.");
const QString kWaiting = QStringLiteral("Waiting for device");
const QString kIPadPro = QStringLiteral("Tamsel's iPad Pro");
const QString kIPadProMeta = QStringLiteral("Velmora 5.0 · iOS 17.2");

// Both panels idle: Bluetooth has no body and shows the scan call-to-action, while USB has a body
// and a waiting caption but no call-to-action.
KTCentralUIState preview1a()
{
    KTCentralUIState state;
    state.bluetooth = Panel::idle{kNotConnected, std::nullopt, true, std::nullopt};
    state.usb = Panel::idle{kNotConnected, kUsbBody, false, kWaiting};
    state.destination = Strip::idle{kPort};
    return state;
}

// Bluetooth mid-scan with two devices, the found count agreeing with the list (2), and the USB
// panel dimmed while the scan runs.
KTCentralUIState preview1b()
{
    KTCentralUIState state;
    state.bluetooth = Panel::scanning{2,
                                      {KTDiscoveredDevice{QStringLiteral("a"), kIPadPro, QStringLiteral("Velmora 5.0")},
                                       KTDiscoveredDevice{QStringLiteral("b"), QStringLiteral("iPhone 15"),
                                                          QStringLiteral("Pellotune 2.1")}}};
    state.usb = Panel::idle{kNotConnected, kUsbBody, false, std::nullopt};
    state.destination = Strip::idle{kPort};
    state.dimUSBPanel = true;
    return state;
}

// Both transports connected; USB has two clients, so its panel's button reads "Disconnect All",
// and only the first of them is transmitting.
KTCentralUIState preview1c()
{
    KTCentralUIState state;
    state.bluetooth = Panel::connected{{KTConnectedClient{kIPadPro, kIPadProMeta, true}}};
    state.usb = Panel::connected{{KTConnectedClient{QStringLiteral("iPhone 15"), QStringLiteral("Pellotune 2.1 · iOS 17.2"), true},
                                  KTConnectedClient{QStringLiteral("Tamsel's iPad mini"), QStringLiteral("Velmora 5.0 · iOS 18.1"),
                                                    false}}};
    state.destination = Strip::transmitting{kPort, 312};
    state.pill = KTCentralUIState::Pill{QStringLiteral("Live"), KTPalette::live(), true};
    return state;
}

// Bluetooth in the warning state, with a primary and a secondary button, beside a connected USB
// client; the pill is built with false as its last field, unlike the "Live" pill of preview 1c.
KTCentralUIState preview1d()
{
    KTCentralUIState state;
    state.bluetooth = Panel::warning{QStringLiteral("Bluetooth is off"),
                                     QStringLiteral("Turn Bluetooth on in the Bluetooth settings to discover iPads and iPhones running "
                                                    "a Velmora app. USB stays available in the meantime."),
                                     QStringLiteral("Open Bluetooth Settings"), QStringLiteral("Retry")};
    state.usb = Panel::connected{{KTConnectedClient{kIPadPro, kIPadProMeta, true}}};
    state.destination = Strip::transmitting{kPort, 96};
    state.pill = KTCentralUIState::Pill{QStringLiteral("Attention"), KTPalette::warning(), false};
    return state;
}

// Bluetooth failed with a diagnostic line and two actions, USB idle waiting for a cable, the strip
// open with nothing transmitting, and the window's danger background on.
KTCentralUIState preview1e()
{
    KTCentralUIState state;
    state.bluetooth = Panel::failed{QStringLiteral("Couldn't connect to Tamsel's iPad Pro"),
                                    QStringLiteral("The device stopped responding. Move it closer to this computer, make "
                                                   "sure the Velmora app is in the foreground, or connect over USB."),
                                    QStringLiteral("QLowEnergyController 5 · peripheral timeout"), QStringLiteral("Try Again"),
                                    QStringLiteral("Use USB")};
    state.usb = Panel::idle{kNotConnected, QStringLiteral("Plug the iPad into this computer and Rezerud will pick it up without a scan."),
                            false, kWaiting};
    state.destination = Strip::openNotTransmitting{kPort, QStringLiteral("Port is open — nothing is transmitting")};
    state.pill = KTCentralUIState::Pill{QStringLiteral("Disconnected"), KTPalette::danger(), false};
    state.dangerBackground = true;
    return state;
}

}  // namespace

// Names match exactly and are lower case; previewStateName lower-cases its value first, so "1C" in
// the environment still selects preview 1c. Any other name yields nullopt.
std::optional<KTCentralUIState> KTCentralUIState::preview(const QString& name)
{
    if (name == QLatin1String("1a"))
        return preview1a();
    if (name == QLatin1String("1b"))
        return preview1b();
    if (name == QLatin1String("1c"))
        return preview1c();
    if (name == QLatin1String("1d"))
        return preview1d();
    if (name == QLatin1String("1e"))
        return preview1e();
    return std::nullopt;
}

std::optional<QString> previewStateName()
{
    // An unset variable reads as an empty string, so unset and set-but-empty both give nullopt.
    const QString value = qEnvironmentVariable("KTCENTRAL_PREVIEW_STATE");
    if (value.isEmpty())
        return std::nullopt;
    return value.toLower();
}
