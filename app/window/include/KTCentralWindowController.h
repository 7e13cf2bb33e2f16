#pragma once
// Builds and owns everything inside the main window: a chrome bar across the top (application
// icon, wordmark, subtitle or status pill, three icon buttons) and a body with the Bluetooth and USB
// transport panels side by side above the MIDI destination strip. It owns the view model and draws
// every state it publishes, turns the user's clicks into view-model transitions and framework
// calls, and hears the connection hub through KTConnectionDelegateBridge. When
// KTCENTRAL_PREVIEW_STATE names a design preview, it shows that fixed state instead and starts
// nothing live.
//
// The controller holds the window weakly; the panels' and the view model's callbacks hold the
// controller weakly. The refresh of the view model pauses while the window is hidden or minimised.
// The window can be dragged by its background.
//
// Main thread only.

#include "KTCentralUIState.h"
#include "KTCentralViewModel.h"
#include "KTConnectionEventObserver.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class KTCentralConnectionManager;
class KTConnectionDelegateBridge;
class KTDesktopOpener;
class KTDestinationStripView;
class KTIconButton;
class KTLabel;
class KTStatusPill;
class KTTransportPanelView;
class KTVignetteView;
class QLabel;

class KTCentralWindowController : public QObject, public KTConnectionEventObserver {
    Q_OBJECT

public:
    // What the controller reads and calls of the rest of the program (services()).
    struct Services {
        KTCentralViewModel::Services viewModel;
        std::function<KTCentralConnectionManager*()> hub;
        // The crash-report settings, attached to the window when one is given.
        std::function<void(QWidget* window)> presentCrashReportingSettings;
        std::shared_ptr<KTDesktopOpener> desktop;
        // The log file whose newest part the feedback mail carries.
        QString logFilePath;

        // The framework's shared objects and the program's services.
        static Services live();
    };

    // The maker's web page (More Info).
    static constexpr const char* kWebsite = "https://www.velmoraapps.com";
    // The desktop's Bluetooth settings: the first that starts.
    static QList<QPair<QString, QStringList>> bluetoothSettingsCommands();

    // window: the main window, held weakly (may be null).
    KTCentralWindowController(QWidget* window, Services services);
    ~KTCentralWindowController() override;

    // The root view, to be put into the window's content.
    QWidget* contentView() const { return contentView_; }
    // Lays the root view into host (the window's content): at least smallestSize, and more when
    // what is shown needs it, so the window grows rather than cut its content.
    void placeContentIn(QWidget* host, QSize smallestSize);

    // Shows a design preview, or starts the view model and reads the hub's USB clients.
    void start();
    // Stops the view model's notifications, observation and refresh (at termination).
    void stop();

    // The icon buttons' actions.
    void logReportingClicked();
    void moreInfoClicked();
    void sendFeedbackClicked();

    // Draws one UI state.
    void render(const KTCentralUIState& state);

    // --- KTConnectionEventObserver (nothing while a preview is shown)
    void connectionDidStartScanning() override;
    void connectionDidStartConnectingToDeviceNamed(const std::optional<QString>& name) override;
    void connectionDidReceiveDeviceName(const QString& name) override;
    void connectionDidConnectBluetoothClient(const std::shared_ptr<VXClient>& client) override;
    void connectionDidDisconnectBluetooth() override;
    void connectionUSBClientsDidChange() override;

    // The panels' actions.
    void openBluetoothSettings();
    void explainUSBDisconnect();

    QWidget* window() const { return window_; }
    QWidget* chromeBar() const { return chromeBar_; }
    bool isShowingPill() const { return isShowingPill_; }
    QLabel* appIconView() const { return appIconView_; }
    KTLabel* wordmark() const { return wordmark_; }
    KTLabel* subtitleLabel() const { return subtitleLabel_; }
    KTStatusPill* statusPill() const { return statusPill_; }
    const QList<KTIconButton*>& iconButtons() const { return iconButtons_; }
    KTVignetteView* bodyView() const { return bodyView_; }
    KTTransportPanelView* bluetoothPanel() const { return bluetoothPanel_; }
    KTTransportPanelView* usbPanel() const { return usbPanel_; }
    KTDestinationStripView* destinationStrip() const { return destinationStrip_; }
    KTCentralViewModel* viewModel() const { return viewModel_; }
    KTConnectionDelegateBridge* connectionBridge() const { return connectionBridge_.get(); }
    bool isPreviewing() const { return isPreviewing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildViewTree();
    QWidget* buildChromeBar();
    void wirePanels();
    QList<std::shared_ptr<VXUSBClient>> hubUSBClients() const;
    KTCentralConnectionManager* hub() const;

    Services services_;
    // Owned until the window takes it.
    QPointer<QWidget> contentView_;
    QWidget* chromeBar_ = nullptr;
    bool isShowingPill_ = false;
    QLabel* appIconView_ = nullptr;
    KTLabel* wordmark_ = nullptr;
    KTLabel* subtitleLabel_ = nullptr;
    KTStatusPill* statusPill_ = nullptr;
    QList<KTIconButton*> iconButtons_;
    KTVignetteView* bodyView_ = nullptr;
    KTTransportPanelView* bluetoothPanel_ = nullptr;
    KTTransportPanelView* usbPanel_ = nullptr;
    KTDestinationStripView* destinationStrip_ = nullptr;
    KTCentralViewModel* viewModel_ = nullptr;
    QPointer<QWidget> window_;
    std::unique_ptr<KTConnectionDelegateBridge> connectionBridge_;
    bool isPreviewing_ = false;
};
