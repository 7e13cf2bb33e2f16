/*
 * Builds a transport panel as a card with three parts: a header (icon, transport name, status dot
 * and word), a divider, and a content column that apply() fills per state. apply() skips a state
 * equal to the one shown. Otherwise it takes down the content widgets and calls the render
 * function for that case. setHeader recolours the header and the card border and glow from one
 * Header value. Button clicks go through small slots that call the owner's callbacks. Once the
 * panel is visible, event() keeps its minimum height following the content.
 */
#include "KTTransportPanelView.h"

#include "KTCardView.h"
#include "KTFonts.h"
#include "KTLabel.h"
#include "KTLayout.h"
#include "KTPalette.h"
#include "KTStatusDot.h"
#include "KTViewAlpha.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double kTransportKern = 1.2;
constexpr double kHeaderPulsePeriod = 1.1;
constexpr int kInitialSpacing = 14;

// Calls a copy: the callback may install another one in its place while it runs.
void invokeIfSet(const std::function<void()>& callback)
{
    // An empty callback does nothing.
    if (const std::function<void()> copy = callback)
        copy();
}

}  // namespace

KTTransportPanelView::KTTransportPanelView(Transport transport, QWidget* parent)
    : QWidget(parent),
      transport_(transport),
      card_(new KTCardView),
      iconView_(new KTTransportIconView(transport == Transport::usb ? KTTransportIconView::Kind::usb
                                                                    : KTTransportIconView::Kind::bluetooth)),
      transportLabel_(makeLabel(transportName(), metropolisFont(QFont::Bold, 12), KTPalette::textSecondary(), Qt::AlignLeft,
                                kTransportKern)),
      statusDot_(new KTStatusDot(7)),
      statusLabel_(makeLabel(QCoreApplication::translate("Velmora", "Idle"), metropolisFont(QFont::Medium, 11),
                             KTPalette::textTertiary(), Qt::AlignLeft)),
      headerDivider_(new QWidget),
      contentStack_(new QWidget),
      contentLayout_(new QVBoxLayout(contentStack_))
{
    card_->setShowsTopHighlight(true);
    card_->setGlowAnchor(this);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    status->addWidget(statusDot_, 0, Qt::AlignVCenter);
    status->addWidget(statusLabel_, 0, Qt::AlignVCenter);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 0);
    header->setSpacing(10);
    header->addWidget(iconView_, 0, Qt::AlignVCenter);
    header->addWidget(transportLabel_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addLayout(status);

    headerDivider_->setFixedHeight(1);
    headerDivider_->setAutoFillBackground(true);
    QPalette dividerPalette = headerDivider_->palette();
    dividerPalette.setColor(QPalette::Window, KTPalette::divider());
    headerDivider_->setPalette(dividerPalette);

    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(kInitialSpacing);
    auto* contentArea = new QVBoxLayout;
    contentArea->setContentsMargins(16, 16, 16, 16);
    contentArea->addWidget(contentStack_);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addSpacing(14);
    column->addWidget(headerDivider_);
    column->addLayout(contentArea, 1);
    KTLayout::setBackgroundAndContent(this, card_, column);

    // Starts the header in its idle look, with the idle dot not pulsing, the plain card border and
    // no glow colour.
    setHeader({iconView_->kind(), KTPalette::textBody(), KTPalette::textBody(), QCoreApplication::translate("Velmora", "Idle"),
               KTPalette::textTertiary(), KTPalette::dotIdle(), false, KTPalette::cardBorder(), std::nullopt});
}

void KTTransportPanelView::apply(const KTTransportPanelState& state)
{
    // hasRendered_ forces the first call to render, even for a state equal to the
    // default-constructed state_. After that, the early return keeps a repeated apply() of an
    // unchanged state from rebuilding every widget.
    if (hasRendered_ && state == state_)
        return;
    hasRendered_ = true;
    state_ = state;
    // Every widget of the old state is taken out before the render function adds the new ones.
    removeContent();
    // Reset so the new content starts fully opaque, whatever alpha was set on the panel before.
    setAlphaValue(1.0);
    // The stored copy is visited, so the render functions work from the state the panel keeps, not
    // from the caller's argument.
    std::visit(
        [this](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, KTTransportPanelState::idle>)
                renderIdle(s);
            else if constexpr (std::is_same_v<S, KTTransportPanelState::scanning>)
                renderScanning(s);
            else if constexpr (std::is_same_v<S, KTTransportPanelState::connecting>)
                renderConnecting(s);
            else if constexpr (std::is_same_v<S, KTTransportPanelState::connected>)
                renderConnected(s);
            else if constexpr (std::is_same_v<S, KTTransportPanelState::warning>)
                renderWarning(s);
            else
                renderFailed(s);
        },
        state_);
}

QList<QWidget*> KTTransportPanelView::arrangedSubviews() const
{
    QList<QWidget*> views;
    for (int i = 0; i < contentLayout_->count(); ++i) {
        // Items without a widget, such as stretches or nested layouts, are skipped.
        if (QWidget* view = contentLayout_->itemAt(i)->widget())
            views.append(view);
    }
    return views;
}

void KTTransportPanelView::setSmallestHeight(int height)
{
    smallestHeight_ = height;
    fitHeightToContent();
}

bool KTTransportPanelView::event(QEvent* event)
{
    // The base class handles the event first, so after a resize the new width is already in place
    // when the height is fitted.
    const bool handled = QWidget::event(event);
    // Layout requests come once the new content is shown (a turn of the loop after apply()), and
    // from every change of a row's size; a resize changes the width the wrapped texts have.
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Resize:
    case QEvent::Show:
        fitHeightToContent();
        break;
    default:
        break;
    }
    return handled;
}

void KTTransportPanelView::fitHeightToContent()
{
    // Until shown, the width is not the one the window gives: texts measured at it would be too
    // tall, and a window grown for them does not shrink back.
    if (!isVisible()) {
        setMinimumHeight(smallestHeight_);
        return;
    }
    // An explicit minimum, not the layout's own: the layout measures wrapped texts at their
    // narrowest, as tall as they can be, and would stretch the window for a text that fits.
    const QLayout* column = layout();
    const int content = column->hasHeightForWidth() ? column->totalMinimumHeightForWidth(width())
                                                    : column->totalMinimumSize().height();
    // Example: smallestHeight_ of 120 with content needing 96 at this width gives 120; content
    // needing 150 gives 150.
    const int height = std::max(smallestHeight_, content);
    // Only a different height is set, so a repeated layout request with unchanged content leaves
    // the minimum as it is.
    if (height != minimumHeight())
        setMinimumHeight(height);
}

double KTTransportPanelView::alphaValue() const
{
    // Read from the widget's dynamic property, so it is 1 until something sets it.
    return KTViewAlpha::alphaValue(this);
}

void KTTransportPanelView::setAlphaValue(double alpha)
{
    KTViewAlpha::setAlphaValue(this, alpha);
}

void KTTransportPanelView::cancelScanClicked()
{
    invokeIfSet(onCancelScan_);
}

void KTTransportPanelView::disconnectClicked()
{
    invokeIfSet(onDisconnect_);
}

void KTTransportPanelView::primaryActionClicked()
{
    invokeIfSet(onPrimaryAction_);
}

void KTTransportPanelView::secondaryActionClicked()
{
    invokeIfSet(onSecondaryAction_);
}

void KTTransportPanelView::deviceRowConnectClicked(KTButton* sender)
{
    // Only a scanning state has device rows; a click arriving in any other state is ignored.
    const auto* scanning = std::get_if<KTTransportPanelState::scanning>(&state_);
    if (!scanning || !sender)
        return;
    // The tag is used as an index into the device list. A tag outside the list, or no callback
    // installed, ends here without a call.
    const int tag = sender->tag();
    if (tag < 0 || tag >= scanning->devices.size() || !onConnectDevice_)
        return;
    // Copies: the callback may apply a new state, which replaces the device list it came from.
    const KTDiscoveredDevice device = scanning->devices.at(tag);
    const DeviceCallback callback = onConnectDevice_;
    callback(device);
}

void KTTransportPanelView::setHeader(const Header& header)
{
    iconView_->setKind(header.iconKind);
    iconView_->setTint(header.tint);
    transportLabel_->setAttributedText(transportName(), metropolisFont(QFont::Bold, 12), header.nameColor, Qt::AlignLeft,
                                       kTransportKern);
    statusLabel_->setAttributedText(header.statusWord, metropolisFont(QFont::Medium, 11), header.statusColor, Qt::AlignLeft);
    statusDot_->setColor(header.dotColor);
    statusDot_->setPulsing(header.pulsing, kHeaderPulsePeriod);
    // Width 1 is set on every call; only the border's colour varies from one header to the next.
    card_->setBorderWidth(1);
    card_->setBorderColor(header.borderColor);
    card_->setGlowColor(header.glowColor);
}

void KTTransportPanelView::addTitle(const QString& text)
{
    addFullWidth(makeTitleLabel(text));
}

// A label that fills the width spans the column. Any other label is capped at maximumWidth and
// kept to the left, so its wrapped text stays narrower than the panel.
void KTTransportPanelView::addBody(KTLabel* label, int maximumWidth, bool fillsWidth)
{
    if (fillsWidth) {
        addFullWidth(label);
        return;
    }
    label->setMaximumWidth(maximumWidth);
    contentLayout_->addWidget(label, 0, Qt::AlignLeft);
}

void KTTransportPanelView::addSpacer()
{
    contentLayout_->addWidget(KTLayout::makeSpacer(Qt::Vertical));
}

void KTTransportPanelView::addFullWidth(QWidget* view)
{
    contentLayout_->addWidget(view);
}

void KTTransportPanelView::removeContent()
{
    // takeAt(0) is repeated until the layout is empty, removing items front to back. Each layout
    // item is deleted at once, while its widget is deleted later.
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        if (QWidget* view = item->widget()) {
            // Gone from sight now, deleted once the event that led here (a click on one of these
            // views, perhaps) is over.
            view->hide();
            view->deleteLater();
        }
        delete item;
    }
}

KTButton* KTTransportPanelView::makeActionButton(const QString& title, const KTButton::Style& style,
                                                 void (KTTransportPanelView::*action)())
{
    auto* button = new KTButton;
    button->setTitle(title);
    button->setStyle(style);
    button->updateAppearance();
    // Any of the panel's no-argument click slots can be passed as the action, so one helper builds
    // every action button.
    connect(button, &KTButton::clicked, this, action);
    return button;
}

KTTransportIconView::Kind KTTransportPanelView::transportIconKind() const
{
    return transport_ == Transport::usb ? KTTransportIconView::Kind::usb : KTTransportIconView::Kind::bluetooth;
}

KTTransportIconView::Kind KTTransportPanelView::unavailableIconKind() const
{
    // When unavailable, USB keeps its normal icon while Bluetooth switches to the struck-through
    // drawing.
    return transport_ == Transport::usb ? KTTransportIconView::Kind::usb : KTTransportIconView::Kind::bluetoothOff;
}

QColor KTTransportPanelView::transportAccent() const
{
    return transport_ == Transport::usb ? KTPalette::usbAccent() : KTPalette::bluetoothAccent();
}

QString KTTransportPanelView::transportName() const
{
    return (transport_ == Transport::usb ? QCoreApplication::translate("Velmora", "USB")
                                         : QCoreApplication::translate("Velmora", "Bluetooth"))
        .toUpper();
}

// secondary must not be null. primary may be null, in which case a trailing stretch keeps the
// secondary button at the left.
QWidget* KTTransportPanelView::buttonRow(KTButton* primary, KTButton* secondary)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (primary) {
        // The primary button stretches; the secondary keeps its own width.
        primary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Stretch factor 1 gives the primary button all the width the secondary leaves free.
        layout->addWidget(primary, 1, Qt::AlignVCenter);
    }
    // Insets of 16 by 12 pad the secondary button, whose fixed policy keeps it at the width those
    // insets and its title need.
    secondary->setContentInsets(QMargins(16, 12, 16, 12));
    secondary->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(secondary, 0, Qt::AlignVCenter);
    if (!primary)
        layout->addStretch(1);
    return row;
}
