// What a transport panel draws for each state: the header's look and the content, top to bottom.
// apply() has already emptied the content and set the panel's alpha to 1.

#include "KTTransportPanelView.h"

#include "KTClientRow.h"
#include "KTDeviceRow.h"
#include "KTDiagnosticRow.h"
#include "KTFonts.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "KTScanCTAView.h"
#include "KTScanProgressView.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Translated under the shared context; where no translation is installed, Qt returns the English
// text unchanged.
QString text(const char* english)
{
    return QCoreApplication::translate("Velmora", english);
}

// The view starts animating before it is added anywhere; the layout it is added to takes
// ownership.
KTScanProgressView* slidingProgress()
{
    auto* progress = new KTScanProgressView;
    progress->setWantsAnimation(true);
    progress->startAnimation();
    return progress;
}

// The title and the found count side by side, their last baselines level.
QWidget* scanningTitleRow(int foundCount)
{
    KTLabel* title = makeTitleLabel(text("Scanning\u2026"));
    // Exactly 1 takes the singular text; any other count fills "%d" in the translated plural, so 0
    // gives "0 clients found" and 3 gives "3 clients found".
    const QString count = foundCount == 1 ? text("1 client found")
                                          : text("%d clients found").replace(QStringLiteral("%d"), QString::number(foundCount));
    KTLabel* countLabel = makeLabel(count, metropolisFont(QFont::Medium, 12), KTPalette::textTertiary(), Qt::AlignLeft);

    // Both sit on the row's bottom; the smaller text is lifted by the difference of the descents.
    const int lift = int(std::lround(QFontMetricsF(title->textFont()).descent() - QFontMetricsF(countLabel->textFont()).descent()));
    auto* countColumn = new QVBoxLayout;
    // For example, a title descent of 5.2 against a count descent of 3.1 rounds to a lift of 2,
    // which becomes the column's bottom margin. A negative lift is clamped to 0, so the count is
    // never pushed below the row.
    countColumn->setContentsMargins(0, 0, 0, std::max(0, lift));
    // The stretch pushes the count label to the bottom of its column, level with the
    // bottom-aligned title.
    countColumn->addStretch(1);
    countColumn->addWidget(countLabel);

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(title, 0, Qt::AlignBottom);
    layout->addLayout(countColumn);
    // The trailing stretch keeps the title and count together at the left edge.
    layout->addStretch(1);
    return row;
}

}  // namespace

// Content runs title, body (when given, at most 260 wide), then either the scan call-to-action or
// a spacer, and finally the waiting caption. With the call-to-action and no caption the method
// returns early, so that variant has no spacer.
void KTTransportPanelView::renderIdle(const KTTransportPanelState::idle& state)
{
    setHeader({transportIconKind(), KTPalette::textBody(), KTPalette::textSecondary(), text("Idle"), KTPalette::textTertiary(),
               KTPalette::dotIdle(), false, KTPalette::cardBorder(), std::nullopt});
    // Fixed, the spacing the panel is built with: the idle look does not depend on what came before.
    contentLayout_->setSpacing(14);
    addTitle(state.title);
    if (state.body)
        addBody(makeBodyLabel(*state.body), 260, false);
    if (state.showsScanCTA) {
        auto* cta = new KTScanCTAView;
        // The QPointer skips the click if the panel is gone, and the callback is copied before it
        // runs, so one that replaces onScan_ does not destroy the function still executing.
        cta->setOnClick([panel = QPointer<KTTransportPanelView>(this)] {
            if (panel && panel->onScan_) {
                const Callback onScan = panel->onScan_;
                onScan();
            }
        });
        addFullWidth(cta);
        if (!state.waitingCaption)
            return;
    }
    addSpacer();
    if (state.waitingCaption) {
        contentLayout_->addWidget(makeLabel(state.waitingCaption->toUpper(), metropolisFont(QFont::Medium, 11),
                                            KTPalette::textFaint(), Qt::AlignLeft, 0.88),
                                  0, Qt::AlignLeft);
    }
}

void KTTransportPanelView::renderScanning(const KTTransportPanelState::scanning& state)
{
    const QColor accent = KTPalette::scanAccent();
    // A scan is always a Bluetooth scan, whichever panel shows it.
    setHeader({KTTransportIconView::Kind::bluetooth, accent, accent, text("Scanning"), accent, accent, true,
               KTPalette::withAlphaComponent(accent, 0.35), KTPalette::withAlphaComponent(accent, 0.12)});
    contentLayout_->setSpacing(12);
    addFullWidth(scanningTitleRow(state.foundCount));
    addFullWidth(slidingProgress());
    if (!state.devices.isEmpty()) {
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        // Each row's button carries its index into state.devices as its tag; i == 0 is passed to
        // the row, true only for the first device.
        for (int i = 0; i < state.devices.size(); ++i) {
            const KTDiscoveredDevice& device = state.devices.at(i);
            auto* row = new KTDeviceRow(device.name, device.subtitle, i == 0);
            KTButton* connectButton = row->connectButton();
            connectButton->setTag(i);
            // The connection uses this panel as context, so it is dropped if the panel is deleted
            // first.
            connect(connectButton, &KTButton::clicked, this, [this, connectButton] { deviceRowConnectClicked(connectButton); });
            rows->addWidget(row);
        }
        // The list's fixed vertical policy keeps it at its hinted height, so a long list makes the
        // panel taller rather than being squeezed.
        list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        addFullWidth(list);
    }
    addSpacer();
    addFullWidth(makeActionButton(text("Cancel Scan"), KTButton::Style::neutral{}, &KTTransportPanelView::cancelScanClicked));
}

void KTTransportPanelView::renderConnecting(const KTTransportPanelState::connecting& state)
{
    const QColor accent = KTPalette::scanAccent();
    // Unlike scanning, this uses the panel's own transport icon with the scan accent, and the dot
    // pulses.
    setHeader({transportIconKind(), accent, accent, text("Connecting"), accent, accent, true,
               KTPalette::withAlphaComponent(accent, 0.35), KTPalette::withAlphaComponent(accent, 0.12)});
    contentLayout_->setSpacing(12);
    // An empty name reads as no name: never "Connecting to " with nothing after it.
    const bool named = state.deviceName && !state.deviceName->isEmpty();
    // A name such as "iPhone 15" gives "Connecting to iPhone 15"; an absent or empty name gives
    // "Connecting…".
    addTitle(named ? text("Connecting to %@").replace(QStringLiteral("%@"), *state.deviceName) : text("Connecting\u2026"));
    addFullWidth(slidingProgress());
    addSpacer();
    // Cancel runs the same handler as "Cancel Scan", so both reach onCancelScan_.
    addFullWidth(makeActionButton(text("Cancel"), KTButton::Style::neutral{}, &KTTransportPanelView::cancelScanClicked));
}

void KTTransportPanelView::renderConnected(const KTTransportPanelState::connected& state)
{
    // The accent is the transport's own, not the scan accent, and there is no glow.
    const QColor accent = transportAccent();
    setHeader({transportIconKind(), accent, accent, text("Connected"), accent, accent, false,
               KTPalette::withAlphaComponent(accent, 0.4), std::nullopt});
    contentLayout_->setSpacing(8);
    for (const KTConnectedClient& client : state.clients) {
        auto* row = new KTClientRow(client.name, client.meta, accent);
        addFullWidth(row);
        row->setIsTransmitting(client.isTransmitting);
    }
    addSpacer();
    // Zero or one client gives "Disconnect" and two or more give "Disconnect All"; with no clients
    // the content is only the spacer and this button.
    addFullWidth(makeActionButton(state.clients.size() >= 2 ? text("Disconnect All") : text("Disconnect"),
                                  KTButton::Style::destructiveHover{}, &KTTransportPanelView::disconnectClicked));
}

void KTTransportPanelView::renderWarning(const KTTransportPanelState::warning& state)
{
    // The status word is translated directly, so the translator comment above stays attached to
    // its call.
    const QColor tint = KTPalette::warning();
    //: Bluetooth is off
    const QString off = QCoreApplication::translate("Velmora", "Off");
    setHeader({unavailableIconKind(), tint, tint, off, tint, tint, false, KTPalette::withAlphaComponent(tint, 0.4), std::nullopt});
    contentLayout_->setSpacing(12);
    addTitle(state.title);
    addBody(makeBodyLabel(state.body), 280, false);
    addSpacer();
    // Without a primary title no primary button is made, and buttonRow receives nullptr.
    KTButton* primary = state.primaryTitle ? makeActionButton(*state.primaryTitle, KTButton::Style::outlined{tint},
                                                              &KTTransportPanelView::primaryActionClicked)
                                           : nullptr;
    KTButton* secondary =
        makeActionButton(state.secondaryTitle, KTButton::Style::neutral{}, &KTTransportPanelView::secondaryActionClicked);
    addFullWidth(buttonRow(primary, secondary));
}

void KTTransportPanelView::renderFailed(const KTTransportPanelState::failed& state)
{
    const QColor tint = KTPalette::dangerText();
    // The dot and border use the danger colour, the texts use dangerText, and the glow is built
    // from the primary colour instead.
    setHeader({unavailableIconKind(), tint, tint, text("Failed"), tint, KTPalette::danger(), false,
               KTPalette::withAlphaComponent(KTPalette::danger(), 0.5), KTPalette::withAlphaComponent(KTPalette::primary(), 0.18)});
    contentLayout_->setSpacing(12);
    addTitle(state.title);
    addBody(makeBodyLabel(state.body), 290, false);
    // The diagnostic row sits above the spacer, so the buttons end up below it.
    addFullWidth(new KTDiagnosticRow(state.diagnostic));
    addSpacer();
    KTButton* primary =
        makeActionButton(state.primaryTitle, KTButton::Style::primary{}, &KTTransportPanelView::primaryActionClicked);
    KTButton* secondary =
        makeActionButton(state.secondaryTitle, KTButton::Style::neutral{}, &KTTransportPanelView::secondaryActionClicked);
    addFullWidth(buttonRow(primary, secondary));
}
