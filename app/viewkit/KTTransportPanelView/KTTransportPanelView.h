#pragma once
// A transport panel of the main window: a card with a fixed header (transport icon, upper-case
// transport name, status dot and word), a divider, and a content area rebuilt from a
// KTTransportPanelState whenever a state not equal to the one shown is applied. The panel knows
// nothing of connections: the window hands it states and installs the callbacks it calls when the
// user clicks the controls of the state shown.
//
// A rebuild removes the old content at once and deletes it later, so a click whose callback applies
// a new state never deletes the button under its own handler.
//
// The panel is never shorter than its content at its width (and never shorter than the smallest
// height set): a scan that lists many devices makes it taller, and the window with it.
//
// The card's glow is drawn in the panel's parent, around the panel: place panels in layouts of a
// widget with room around them (nested layouts, not a container widget that ends at their edges),
// or the glow is cut off there.

#include "KTButton.h"
#include "KTTransportIconView.h"
#include "KTTransportPanelState.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class KTCardView;
class KTLabel;
class KTStatusDot;
class QVBoxLayout;

class KTTransportPanelView : public QWidget {
    Q_OBJECT

public:
    enum class Transport { bluetooth, usb };

    using Callback = std::function<void()>;
    using DeviceCallback = std::function<void(const KTDiscoveredDevice& device)>;

    explicit KTTransportPanelView(Transport transport, QWidget* parent = nullptr);

    // Renders the state unless it equals the one shown (the first call always renders): an equal
    // state leaves the content, the dot's pulse and the progress slide as they are.
    void apply(const KTTransportPanelState& state);

    // The scan call-to-action of the idle state.
    Callback onScan() const { return onScan_; }
    void setOnScan(Callback callback) { onScan_ = std::move(callback); }
    // "Cancel Scan" while scanning, "Cancel" while connecting.
    Callback onCancelScan() const { return onCancelScan_; }
    void setOnCancelScan(Callback callback) { onCancelScan_ = std::move(callback); }
    Callback onDisconnect() const { return onDisconnect_; }
    void setOnDisconnect(Callback callback) { onDisconnect_ = std::move(callback); }
    // A device row's Connect button; receives that row's device.
    DeviceCallback onConnectDevice() const { return onConnectDevice_; }
    void setOnConnectDevice(DeviceCallback callback) { onConnectDevice_ = std::move(callback); }
    // The primary and secondary buttons of the warning and failed states.
    Callback onPrimaryAction() const { return onPrimaryAction_; }
    void setOnPrimaryAction(Callback callback) { onPrimaryAction_ = std::move(callback); }
    Callback onSecondaryAction() const { return onSecondaryAction_; }
    void setOnSecondaryAction(Callback callback) { onSecondaryAction_ = std::move(callback); }

    Transport transport() const { return transport_; }
    const KTTransportPanelState& state() const { return state_; }
    bool hasRendered() const { return hasRendered_; }
    KTCardView* card() const { return card_; }
    KTTransportIconView* iconView() const { return iconView_; }
    KTLabel* transportLabel() const { return transportLabel_; }
    KTStatusDot* statusDot() const { return statusDot_; }
    KTLabel* statusLabel() const { return statusLabel_; }
    QWidget* headerDivider() const { return headerDivider_; }
    QWidget* contentStack() const { return contentStack_; }
    // The content stack's views, top to bottom.
    QList<QWidget*> arrangedSubviews() const;

    // The least height, whatever the content; the content may ask for more.
    int smallestHeight() const { return smallestHeight_; }
    void setSmallestHeight(int height);

    // The whole panel drawn at this opacity; the window dims a panel after applying a state, and
    // the next state that differs brings it back to 1.
    double alphaValue() const;
    void setAlphaValue(double alpha);

    // The buttons' actions; each calls its callback when one is set.
    void cancelScanClicked();
    void disconnectClicked();
    void primaryActionClicked();
    void secondaryActionClicked();
    // A Connect button of the scanning state: its tag is the row's index into the devices.
    void deviceRowConnectClicked(KTButton* sender);

protected:
    bool event(QEvent* event) override;

private:
    void fitHeightToContent();
    // The header's look: the one way the renderings change it.
    struct Header {
        KTTransportIconView::Kind iconKind;
        QColor tint;
        QColor nameColor;
        QString statusWord;
        QColor statusColor;
        QColor dotColor;
        bool pulsing = false;
        QColor borderColor;
        std::optional<QColor> glowColor;
    };
    void setHeader(const Header& header);
    void addTitle(const QString& text);
    void addBody(KTLabel* label, int maximumWidth, bool fillsWidth);
    void addSpacer();
    void addFullWidth(QWidget* view);
    void removeContent();
    KTButton* makeActionButton(const QString& title, const KTButton::Style& style, void (KTTransportPanelView::*action)());

    void renderIdle(const KTTransportPanelState::idle& state);
    void renderScanning(const KTTransportPanelState::scanning& state);
    void renderConnecting(const KTTransportPanelState::connecting& state);
    void renderConnected(const KTTransportPanelState::connected& state);
    void renderWarning(const KTTransportPanelState::warning& state);
    void renderFailed(const KTTransportPanelState::failed& state);

    // What this panel's transport shows in the header and its accent.
    KTTransportIconView::Kind transportIconKind() const;
    KTTransportIconView::Kind unavailableIconKind() const;
    QColor transportAccent() const;
    QString transportName() const;
    QWidget* buttonRow(KTButton* primary, KTButton* secondary);

    Callback onScan_;
    Callback onCancelScan_;
    Callback onDisconnect_;
    DeviceCallback onConnectDevice_;
    Callback onPrimaryAction_;
    Callback onSecondaryAction_;
    Transport transport_;
    KTCardView* card_;
    KTTransportIconView* iconView_;
    KTLabel* transportLabel_;
    KTStatusDot* statusDot_;
    KTLabel* statusLabel_;
    QWidget* headerDivider_;
    QWidget* contentStack_;
    QVBoxLayout* contentLayout_;
    KTTransportPanelState state_;
    bool hasRendered_ = false;
    int smallestHeight_ = 0;
};
