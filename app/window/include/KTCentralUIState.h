#pragma once
// Everything the main window draws that depends on the connections: both transport panels, the MIDI
// destination strip, the status pill, the red tint of the background and the dimming of the USB
// panel. A plain value: the view model derives a new one on every change.
//
// It also holds the design previews: KTCENTRAL_PREVIEW_STATE names one of five fixed states that
// the window shows in place of the live one, so that each look can be checked without a client.

#include "KTDestinationStripView.h"
#include "KTTransportPanelState.h"

#include <QColor>
#include <QString>

#include <optional>

struct KTCentralUIState {
    struct Pill {
        QString text;
        QColor color;
        bool pulsing = false;
        bool operator==(const Pill&) const = default;
    };

    KTTransportPanelState bluetooth;
    KTTransportPanelState usb;
    KTDestinationStripView::Mode destination;
    // Absent: the subtitle shows instead.
    std::optional<Pill> pill;
    // Tints the background and the Log Reporting button red.
    bool dangerBackground = false;
    bool dimUSBPanel = false;

    bool operator==(const KTCentralUIState&) const = default;

    // The fixed state named "1a" to "1e" (compared exactly); nothing for any other name.
    static std::optional<KTCentralUIState> preview(const QString& name);
};

// The virtual source's product name as the destination strip shows it.
inline constexpr const char* kDestinationPortName = "Velmora Rezerud";

// KTCENTRAL_PREVIEW_STATE lower-cased, when it is set and not empty.
std::optional<QString> previewStateName();
