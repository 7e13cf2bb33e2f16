/*
 * Builds the main window's content, a hand-placed chrome bar over a body holding the Bluetooth and
 * USB panels and the destination strip, and ties it to a KTCentralViewModel. The panels' button
 * callbacks become the view model's transitions. The hub's callbacks arrive through a
 * KTConnectionDelegateBridge and are forwarded as transitions too. Every state the view model
 * publishes is drawn by render(). start() either runs the view model or, when a preview state name
 * resolves, renders that fixed state and clears the hub's delegates. An event filter on the window
 * suspends the refresh while it is hidden or minimised and turns left presses on the background
 * into window moves.
 */
#include "KTCentralWindowController.h"

#include "KTConnectionDelegateBridge.h"
#include "KTDesktopOpener.h"
#include "KTDestinationStripView.h"
#include "KTFeedbackMail.h"
#include "KTFonts.h"
#include "KTIconButton.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "KTStatusPill.h"
#include "KTTransportPanelView.h"
#include "KTVignetteView.h"

#include "VelmoraCoreMac/KTAdditions.h"
#include "VelmoraCoreMac/KTAlertPresenter.h"
#include "VelmoraCoreMac/KTCentralConnectionManager.h"
#include "VelmoraCoreMac/KTLog.h"
#include "VelmoraCoreMac/VXUSBClient.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int kChromeHeight = 64;
constexpr int kBodyMargin = 18;
constexpr int kBodySpacing = 14;
// The least height of each transport panel, passed to setSmallestHeight.
constexpr int kMinimumPanelHeight = 216;
// The USB panel's opacity while the state asks for it to be dimmed (scanning with no USB client).
constexpr double kDimmedUSBPanelAlpha = 0.72;

// The bar across the top. Its content is placed by hand, as the window's design places it: the
// brand row centred on the bar, 9 above its middle; the subtitle or the pill centred 3 below the
// brand row; the buttons 16 from the right edge, centred; a 1-pixel divider along the bottom.
class ChromeBar : public QWidget {
public:
    explicit ChromeBar(QWidget* parent) : QWidget(parent) { setFixedHeight(kChromeHeight); }

    // Filled in by buildChromeBar after construction; event() waits until all five are set before
    // laying out.
    QWidget* divider = nullptr;
    QWidget* brandRow = nullptr;
    QWidget* subtitle = nullptr;
    QWidget* pill = nullptr;
    QWidget* buttonRow = nullptr;

    void layoutContent()
    {
        const int centerX = width() / 2;
        const int centerY = height() / 2;
        const QSize buttons = buttonRow->sizeHint();
        buttonRow->setGeometry(width() - 16 - buttons.width(), centerY - buttons.height() / 2, buttons.width(), buttons.height());

        QSize brand = brandRow->sizeHint();
        // The brand row ends at least 16 before the buttons.
        const int room = 2 * (buttonRow->x() - 16 - centerX);
        // Clamped at 0 when the buttons reach past the middle, so the width never goes negative.
        brand.setWidth(std::max(0, std::min(brand.width(), room)));
        // With the 64-pixel bar the middle is 32, so the brand row is centred on y = 23.
        const QRect brandFrame(centerX - brand.width() / 2, centerY - 9 - brand.height() / 2, brand.width(), brand.height());
        brandRow->setGeometry(brandFrame);

        // Subtitle and pill take the same spot under the brand row; render() keeps exactly one of
        // them visible.
        for (QWidget* below : {subtitle, pill}) {
            const QSize size = below->sizeHint();
            below->setGeometry(brandFrame.x() + (brandFrame.width() - size.width()) / 2, brandFrame.y() + brandFrame.height() + 3,
                               size.width(), size.height());
        }
        divider->setGeometry(0, height() - 1, width(), 1);
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutContent(); }
    // A child whose size hint changes (the pill's new text, shown a turn later) asks its parent, which
    // has no layout of its own, for a new one: placed at its new size now, not at the next refresh.
    bool event(QEvent* event) override
    {
        // A layout request can arrive while buildChromeBar is still adding children, before every
        // pointer layoutContent dereferences has been set.
        if (event->type() == QEvent::LayoutRequest && divider && brandRow && subtitle && pill && buttonRow)
            layoutContent();
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The bar paints its own card fill; it does not rely on palette auto-fill the way
        // makeFilledView does.
        painter.fillRect(rect(), KTPalette::cardFill());
    }
};

// A plain view filled with one colour.
QWidget* makeFilledView(const QColor& color, QWidget* parent)
{
    auto* view = new QWidget(parent);
    // Auto-fill makes Qt paint the palette's Window colour behind the widget; the content view and
    // the divider use this.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    return view;
}

}  // namespace

QList<QPair<QString, QStringList>> KTCentralWindowController::bluetoothSettingsCommands()
{
    // Tried in this order by openBluetoothSettings, which stops at the first program that starts.
    return {{QStringLiteral("gnome-control-center"), {QStringLiteral("bluetooth")}}, {QStringLiteral("blueman-manager"), {}}};
}

KTCentralWindowController::KTCentralWindowController(QWidget* window, Services services)
    : services_(std::move(services)), window_(window)
{
    // Created without a parent; placeContentIn gives it one, and the destructor deletes it only if
    // that never happened.
    contentView_ = makeFilledView(KTPalette::windowBackground(), nullptr);
    // A child of the controller, so the view model is destroyed along with it.
    viewModel_ = new KTCentralViewModel(services_.viewModel, this);

    // Made before buildViewTree because buildChromeBar places the wordmark and reparents the
    // subtitle into the bar.
    wordmark_ = makeLabel(KTCentralText("Velmora Rezerud"), metropolisFont(QFont::Bold, 15), KTPalette::textPrimary(),
                          Qt::AlignLeft, -0.15);
    subtitleLabel_ = makeLabel(KTCentralText("MIDI Connection Suite"), metropolisFont(QFont::Medium, 12), KTPalette::subtitle(),
                               Qt::AlignLeft);

    buildViewTree();
    // Must follow buildViewTree: it sets callbacks on panels that buildViewTree creates.
    wirePanels();

    QPointer<KTCentralWindowController> self(this);
    // QPointer guard: a publish is delivered later on the main thread and may arrive after the
    // controller is gone.
    viewModel_->setOnChange([self](const KTCentralUIState& state) {
        if (self)
            self->render(state);
    });

    // Installed only after onChange is set, so the first hub callback already reaches a view model
    // that renders.
    connectionBridge_ = std::make_unique<KTConnectionDelegateBridge>(this, services_.hub);
    connectionBridge_->install();

    // Only Show, Hide and WindowStateChange on the window are acted on; see eventFilter.
    if (window_)
        window_->installEventFilter(this);
}

KTCentralWindowController::~KTCentralWindowController()
{
    // Out of the hub's slots before anything it could call goes.
    connectionBridge_.reset();
    // Cleared so that no publish still pending renders into widgets that are being destroyed.
    viewModel_->setOnChange({});
    // Deleted here only when never placed in a host; once parented, its parent owns it.
    if (contentView_ && !contentView_->parent())
        delete contentView_;
}

void KTCentralWindowController::buildViewTree()
{
    bodyView_ = new KTVignetteView(contentView_);
    chromeBar_ = buildChromeBar();

    // The chrome bar keeps its fixed height; the body takes all remaining height through stretch
    // 1.
    auto* root = new QVBoxLayout(contentView_);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(chromeBar_);
    root->addWidget(bodyView_, 1);

    // Nested layouts, not container widgets: the panels' glow is drawn in their parent, the body,
    // around them.
    bluetoothPanel_ = new KTTransportPanelView(KTTransportPanelView::Transport::bluetooth, bodyView_);
    usbPanel_ = new KTTransportPanelView(KTTransportPanelView::Transport::usb, bodyView_);
    destinationStrip_ = new KTDestinationStripView(bodyView_);
    bluetoothPanel_->setSmallestHeight(kMinimumPanelHeight);
    usbPanel_->setSmallestHeight(kMinimumPanelHeight);

    auto* column = new QVBoxLayout(bodyView_);
    column->setContentsMargins(kBodyMargin, kBodyMargin, kBodyMargin, kBodyMargin);
    column->setSpacing(kBodySpacing);
    auto* panelRow = new QHBoxLayout;
    panelRow->setSpacing(kBodySpacing);
    panelRow->addWidget(bluetoothPanel_, 1);
    panelRow->addWidget(usbPanel_, 1);
    // The panel row takes the spare height; the strip below keeps its natural height.
    column->addLayout(panelRow, 1);
    column->addWidget(destinationStrip_);

    // Dragging the background moves the window.
    for (QWidget* background : {contentView_.data(), chromeBar_, static_cast<QWidget*>(bodyView_)})
        background->installEventFilter(this);
}

void KTCentralWindowController::placeContentIn(QWidget* host, QSize smallestSize)
{
    // The least size is a spacer in the content's cell, not an explicit minimum of the host: an
    // explicit minimum would also cap it, and a scan listing more devices than fit would be cut
    // instead of the window growing.
    auto* pin = new QGridLayout(host);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->setSpacing(0);
    // Both policies are Minimum, so the spacer can grow with the cell but never below
    // smallestSize.
    pin->addItem(new QSpacerItem(smallestSize.width(), smallestSize.height(), QSizePolicy::Minimum, QSizePolicy::Minimum), 0, 0);
    pin->addWidget(contentView_, 0, 0);
}

QWidget* KTCentralWindowController::buildChromeBar()
{
    auto* bar = new ChromeBar(contentView_);
    bar->divider = makeFilledView(KTPalette::divider(), bar);

    appIconView_ = new QLabel;
    appIconView_->setFixedSize(18, 18);
    const QIcon icon = QApplication::windowIcon();
    // Without an application icon the label stays empty but still holds its 18 × 18 spot. The
    // pixmap is taken at the bar's device pixel ratio.
    if (!icon.isNull())
        appIconView_->setPixmap(icon.pixmap(QSize(18, 18), bar->devicePixelRatioF()));
    appIconView_->setScaledContents(true);

    bar->brandRow = new QWidget(bar);
    auto* brand = new QHBoxLayout(bar->brandRow);
    brand->setContentsMargins(0, 0, 0, 0);
    brand->setSpacing(8);
    brand->addWidget(appIconView_, 0, Qt::AlignVCenter);
    brand->addWidget(wordmark_, 0, Qt::AlignVCenter);

    // Moved into the bar. The pill starts hidden, so the subtitle shows until render() first sees
    // a pill.
    subtitleLabel_->setParent(bar);
    statusPill_ = new KTStatusPill(bar);
    statusPill_->hide();
    bar->subtitle = subtitleLabel_;
    bar->pill = statusPill_;

    bar->buttonRow = new QWidget(bar);
    auto* buttons = new QHBoxLayout(bar->buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    // Each row pairs a glyph, a title used for both tooltip and accessible name, and the member
    // function connected to clicked.
    const struct {
        KTIconButton::Glyph glyph;
        const char* title;
        void (KTCentralWindowController::*action)();
    } chromeButtons[] = {
        {KTIconButton::Glyph::log, "Log Reporting", &KTCentralWindowController::logReportingClicked},
        {KTIconButton::Glyph::info, "More Info", &KTCentralWindowController::moreInfoClicked},
        {KTIconButton::Glyph::send, "Send Feedback", &KTCentralWindowController::sendFeedbackClicked},
    };
    for (const auto& entry : chromeButtons) {
        auto* button = new KTIconButton(entry.glyph);
        const QString title = KTCentralText(entry.title);
        button->setToolTip(title);
        button->setAccessibleName(title);
        connect(button, &KTIconButton::clicked, this, entry.action);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
        // Kept in table order; render() tints only the first entry, the log button.
        iconButtons_.append(button);
    }
    return bar;
}

void KTCentralWindowController::wirePanels()
{
    QPointer<KTCentralWindowController> self(this);
    bluetoothPanel_->setOnScan([self] {
        if (self)
            self->viewModel_->userScan();
    });
    bluetoothPanel_->setOnCancelScan([self] {
        if (self)
            self->viewModel_->cancelScan();
    });
    bluetoothPanel_->setOnDisconnect([self] {
        if (self)
            self->viewModel_->userDisconnect();
    });
    bluetoothPanel_->setOnConnectDevice([self](const KTDiscoveredDevice& device) {
        if (self)
            self->viewModel_->connectToDevice(device);
    });
    // Decided on what the panel shows, not on the phase: the button the user saw is the one meant.
    bluetoothPanel_->setOnPrimaryAction([self] {
        if (!self)
            return;
        // A failed panel's primary button is "Try Again", which scans again; on the warning panels
        // it is "Open Bluetooth Settings".
        if (std::holds_alternative<KTTransportPanelState::failed>(self->bluetoothPanel_->state()))
            self->viewModel_->userScan();
        else
            self->openBluetoothSettings();
    });
    bluetoothPanel_->setOnSecondaryAction([self] {
        if (!self)
            return;
        // On a failed panel the secondary button is "Use USB"; on the warning panels it is
        // "Retry".
        if (std::holds_alternative<KTTransportPanelState::failed>(self->bluetoothPanel_->state()))
            self->viewModel_->useUSB();
        else
            self->viewModel_->retry();
    });
    usbPanel_->setOnDisconnect([self] {
        // USB cannot be dropped from here, so the USB panel's disconnect only explains how to
        // disconnect.
        if (self)
            self->explainUSBDisconnect();
    });
}

KTCentralConnectionManager* KTCentralWindowController::hub() const
{
    // Null when no hub accessor was supplied; every caller checks for it.
    return services_.hub ? services_.hub() : nullptr;
}

QList<std::shared_ptr<VXUSBClient>> KTCentralWindowController::hubUSBClients() const
{
    if (KTCentralConnectionManager* connections = hub())
        return connections->usbClients();
    return {};
}

void KTCentralWindowController::start()
{
    if (const std::optional<QString> name = previewStateName()) {
        if (const std::optional<KTCentralUIState> preview = KTCentralUIState::preview(*name)) {
            qCInfo(lcApp()).noquote() << "[KTCentral] previewing design state" << *name;
            // Sets isPreviewing_, which also makes every hub forward below ignore the hub.
            isPreviewing_ = true;
            // Cleared so the view model's publishes cannot overwrite the preview, and the hub's
            // delegates are nulled so its callbacks stop.
            viewModel_->setOnChange({});
            if (KTCentralConnectionManager* connections = hub())
                connections->setBluetoothDelegate(nullptr);
            if (KTCentralConnectionManager* connections = hub())
                connections->setUsbDelegate(nullptr);
            render(*preview);
            // Once more when the loop turns, for views that lay out late.
            QMetaObject::invokeMethod(this, [this, state = *preview] { render(state); }, Qt::QueuedConnection);
            return;
        }
    }
    viewModel_->start();
    // After start(): the view model publishes once, then receives the hub's current USB list and
    // can publish again.
    viewModel_->updateUSBClients(hubUSBClients());
}

void KTCentralWindowController::stop()
{
    viewModel_->stop();
}

void KTCentralWindowController::render(const KTCentralUIState& state)
{
    bluetoothPanel_->apply(state.bluetooth);
    usbPanel_->apply(state.usb);
    // Opacity is set on every render, back to 1.0 whenever the state does not ask for dimming.
    usbPanel_->setAlphaValue(state.dimUSBPanel ? kDimmedUSBPanelAlpha : 1.0);
    destinationStrip_->apply(state.destination);
    bodyView_->setIsDanger(state.dangerBackground);

    const bool hasPill = state.pill.has_value();
    // Visibility is touched only when the pill appears or disappears, not on every refresh.
    if (hasPill != isShowingPill_) {
        isShowingPill_ = hasPill;
        statusPill_->setVisible(hasPill);
        subtitleLabel_->setVisible(!hasPill);
    }
    if (state.pill) {
        statusPill_->configure(state.pill->text, state.pill->color, state.pill->pulsing);
        // New pill text changes its size hint, so the bar is laid out again now rather than
        // waiting for a resize.
        static_cast<ChromeBar*>(chromeBar_)->layoutContent();
    }

    if (!iconButtons_.isEmpty()) {
        // Draws again only when the accent changes: this runs on every refresh of the view model.
        iconButtons_.first()->setAccent(state.dangerBackground ? std::optional<QColor>(KTPalette::danger()) : std::nullopt);
    }
}

// --- icon buttons

void KTCentralWindowController::logReportingClicked()
{
    if (services_.presentCrashReportingSettings)
        services_.presentCrashReportingSettings(window_);
}

void KTCentralWindowController::moreInfoClicked()
{
    if (services_.desktop)
        services_.desktop->openURL(QUrl(QString::fromLatin1(kWebsite)));
}

void KTCentralWindowController::sendFeedbackClicked()
{
    const QString body = KTFeedbackMail::bodyWithLog(
        KTFeedbackMail::bodyText(KTAdditions::versionNumber(), KTAdditions::buildNumber(), KTAdditions::systemVersion()),
        services_.logFilePath.isEmpty() ? std::nullopt : KTFeedbackMail::logTail(services_.logFilePath));
    const QString address = QString::fromLatin1(KTFeedbackMail::kSupportAddress);
    const QUrl url = KTFeedbackMail::mailURL(address, QString::fromLatin1(KTFeedbackMail::kSubject), body);
    // Falls through to the alert both when there is no opener and when the mail URL fails to open.
    if (services_.desktop && services_.desktop->openURL(url))
        return;
    // A user who pressed the button and saw nothing would not know where the feedback went.
    KTAlertPresenter::present(KTAlert{KTCentralText("No mail program opened"),
                                      KTCentralFormat("Send your feedback to %@.", {address}),
                                      {KTCentralText("OK")}});
}

// --- panels

void KTCentralWindowController::openBluetoothSettings()
{
    if (!services_.desktop)
        return;
    // If none of the programs starts, nothing is shown to the user.
    for (const auto& [program, arguments] : bluetoothSettingsCommands()) {
        if (services_.desktop->startProgram(program, arguments))
            return;
    }
}

void KTCentralWindowController::explainUSBDisconnect()
{
    KTAlertPresenter::present(KTAlert{KTCentralText("Disconnect over USB"),
                                      KTCentralText("USB devices stay connected while the cable is attached. Unplug the cable, or "
                                                    "quit the Velmora app on the device, to disconnect."),
                                      {KTCentralText("OK")}});
}

// --- the hub, through the bridge

void KTCentralWindowController::connectionDidStartScanning()
{
    // In preview every hub callback is dropped, so the fixed design state stays on screen.
    if (!isPreviewing_)
        viewModel_->scanStarted();
}

void KTCentralWindowController::connectionDidStartConnectingToDeviceNamed(const std::optional<QString>& name)
{
    if (!isPreviewing_)
        viewModel_->connectingToDevice(name);
}

void KTCentralWindowController::connectionDidReceiveDeviceName(const QString& name)
{
    if (!isPreviewing_)
        viewModel_->receivedDeviceName(name);
}

void KTCentralWindowController::connectionDidConnectBluetoothClient(const std::shared_ptr<VXClient>& client)
{
    if (!isPreviewing_)
        viewModel_->connectedBluetoothClient(client);
}

void KTCentralWindowController::connectionDidDisconnectBluetooth()
{
    if (!isPreviewing_)
        viewModel_->disconnectedBluetooth();
}

void KTCentralWindowController::connectionUSBClientsDidChange()
{
    if (!isPreviewing_)
        viewModel_->updateUSBClients(hubUSBClients());
}

bool KTCentralWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // Computed again from the window's actual state on each of these events. Example:
            // minimising sends WindowStateChange, isMinimized() is true, so the refresh is
            // suspended; restoring clears it.
            viewModel_->setRefreshSuspended(!window_->isVisible() || window_->isMinimized());
            break;
        default:
            break;
        }
        // Never consumed, so the window still handles its own show, hide and state events.
        return false;
    }
    // A left press on the content, chrome or body starts a system move. The press is consumed only
    // when the platform accepts the move; otherwise it passes on as usual.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        QWidget* top = contentView_ ? contentView_->window() : nullptr;
        if (top && top->windowHandle() && top->windowHandle()->startSystemMove())
            return true;
    }
    return false;
}
