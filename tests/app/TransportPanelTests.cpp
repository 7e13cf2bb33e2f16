/*
 * Tests for the transport panel view, which turns a KTTransportPanelState value into a header
 * (icon, transport name, status text, dot, card border and glow) and a stack of content views; the
 * traffic-light window buttons are tested here as well. apply() is the single entry point. The
 * tests check that an equal state keeps the existing views and that a different state rebuilds
 * them. They also cover the content, styles and spacing each state case gives on the Bluetooth and
 * USB panels. The PanelClicks fixture wires every callback to append a name to one list and then
 * clicks real child widgets, so the whole order of calls can be compared at once. It also checks
 * that a control removed by its own click outlives its handler until deferred deletion.
 */
#include "KTButton.h"
#include "KTCardView.h"
#include "KTClientRow.h"
#include "KTDeviceRow.h"
#include "KTDiagnosticRow.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "KTScanCTAView.h"
#include "KTScanProgressView.h"
#include "KTStatusDot.h"
#include "KTTrafficLightsView.h"
#include "KTTransportPanelView.h"
#include "ViewKitTestSupport.h"

#include <QCoreApplication>
#include <QLayout>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using namespace viewkit::test;
using PanelState = KTTransportPanelState;
using Transport = KTTransportPanelView::Transport;
using Kind = KTTransportIconView::Kind;

// Devices take the identifier first, which the connect callback reports, then the display name and
// a third text; the second device's empty third text exercises the hidden-subtitle path.
const KTDiscoveredDevice anna{QStringLiteral("A1"), QStringLiteral("Anna's iPad"), QStringLiteral("Velmora")};
const KTDiscoveredDevice studio{QStringLiteral("B2"), QStringLiteral("Studio"), QString()};
const KTDiscoveredDevice third{QStringLiteral("C3"), QStringLiteral("iPad"), QStringLiteral("Pellotune")};

// A failed state with diagnostic "timeout" and two buttons; the click test expects the first to
// call the primary action and the second the secondary one.
PanelState failedState()
{
    return PanelState::failed{QStringLiteral("Couldn't connect"), QStringLiteral("Try again."), QStringLiteral("timeout"),
                         QStringLiteral("Try Again"), QStringLiteral("Cancel")};
}

// Equality must compare the case first and then every field, so an absent optional differs from an
// empty string and two different cases with empty fields still differ.
TEST(TransportPanelState, EqualOnlyInTheSameCaseWithEveryFieldEqual)
{
    const KTConnectedClient quiet{QStringLiteral("Anna"), QStringLiteral("Velmora 3"), false};
    KTConnectedClient sending = quiet;
    sending.isTransmitting = true;
    const struct {
        const char* name;
        PanelState a, b;
        bool equal;
    } cases[] = {
        {"default is idle with an empty title", PanelState(), PanelState::idle{}, true},
        {"same idle", PanelState::idle{QStringLiteral("T"), QStringLiteral("B"), true, std::nullopt},
         PanelState::idle{QStringLiteral("T"), QStringLiteral("B"), true, std::nullopt}, true},
        {"body absent vs empty", PanelState::idle{QStringLiteral("T"), std::nullopt, false, std::nullopt},
         PanelState::idle{QStringLiteral("T"), QString(), false, std::nullopt}, false},
        {"call-to-action differs", PanelState::idle{QStringLiteral("T"), std::nullopt, false, std::nullopt},
         PanelState::idle{QStringLiteral("T"), std::nullopt, true, std::nullopt}, false},
        {"found count differs", PanelState::scanning{1, {anna}}, PanelState::scanning{2, {anna}}, false},
        {"device order differs", PanelState::scanning{2, {anna, studio}}, PanelState::scanning{2, {studio, anna}}, false},
        {"same devices", PanelState::scanning{2, {anna, studio}}, PanelState::scanning{2, {anna, studio}}, true},
        {"both without a name", PanelState::connecting{}, PanelState::connecting{std::nullopt}, true},
        {"name vs none", PanelState::connecting{QStringLiteral("Anna")}, PanelState::connecting{}, false},
        {"one client transmitting", PanelState::connected{{quiet}}, PanelState::connected{{sending}}, false},
        {"same clients", PanelState::connected{{quiet, sending}}, PanelState::connected{{quiet, sending}}, true},
        {"primary title absent", PanelState::warning{QStringLiteral("Off"), QStringLiteral("B"), QStringLiteral("Settings"), QStringLiteral("USB")},
         PanelState::warning{QStringLiteral("Off"), QStringLiteral("B"), std::nullopt, QStringLiteral("USB")}, false},
        {"diagnostic differs", failedState(),
         PanelState::failed{QStringLiteral("Couldn't connect"), QStringLiteral("Try again."), QStringLiteral("other"),
                       QStringLiteral("Try Again"), QStringLiteral("Cancel")},
         false},
        {"other case, empty fields alike", PanelState::connected{}, PanelState::scanning{}, false},
    };
    // Checking both a == b and b == a catches an operator that only looks at one side's fields.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

// apply() rebuilds only when the new state differs from the stored one, and a rebuild resets alpha
// to 1, dropping any dimming set from outside.
TEST(TransportPanel, RebuildsOnlyForADifferentStateAndUndimsThen)
{
    KTTransportPanelView panel(Transport::bluetooth);
    EXPECT_FALSE(panel.hasRendered());
    EXPECT_TRUE(panel.arrangedSubviews().isEmpty());
    // The default state equals what the panel starts with, yet the first apply must still render
    // it.
    panel.apply(PanelState());
    EXPECT_TRUE(panel.hasRendered());
    EXPECT_FALSE(panel.arrangedSubviews().isEmpty()) << "the first apply renders even the initial state";

    const PanelState scanning = PanelState::scanning{1, {anna}};
    panel.apply(scanning);
    const QList<QWidget*> views = panel.arrangedSubviews();
    // Dimming set from outside the panel; an equal apply must leave it at 0.72.
    panel.setAlphaValue(0.72);

    panel.apply(scanning);
    EXPECT_EQ(panel.arrangedSubviews(), views) << "an equal state keeps the very same views";
    EXPECT_EQ(panel.alphaValue(), 0.72) << "and the owner's dimming";

    // Only the found count differs (1 to 2), and that alone must replace every arranged view.
    panel.apply(PanelState::scanning{2, {anna}});
    const QList<QWidget*> rebuilt = panel.arrangedSubviews();
    ASSERT_EQ(rebuilt.size(), views.size());
    // A different pointer at each index shows fresh widgets rather than reused ones.
    for (int i = 0; i < rebuilt.size(); ++i)
        EXPECT_NE(rebuilt[i], views[i]) << i;
    EXPECT_EQ(panel.alphaValue(), 1.0);
    EXPECT_TRUE(panel.state() == PanelState(PanelState::scanning{2, {anna}}));
}

// One row of the header table: what each state shows in the header, for one panel.
struct HeaderCase {
    const char* name;
    Transport transport;
    PanelState state;
    Kind icon;
    QColor tint;
    // Text colour of the transport label (name holds the row's label).
    QColor name_;
    const char* status;
    QColor statusColor;
    QColor dot;
    bool pulsing;
    QColor border;
    // Absent means the card shows no glow at all, which is distinct from a transparent colour.
    std::optional<QColor> glow;
    // Spacing of the content stack's layout in this state.
    int spacing;
};

TEST(TransportPanel, HeaderAndSpacingFollowTheStateOnBothPanels)
{
    const QColor scan = KTPalette::scanAccent();
    const QColor warn = KTPalette::warning();
    const QColor dangerText = KTPalette::dangerText();
    auto alpha = KTPalette::withAlphaComponent;
    const PanelState idle = PanelState::idle{QStringLiteral("Ready"), std::nullopt, true, std::nullopt};
    const PanelState warning = PanelState::warning{QStringLiteral("Off"), QStringLiteral("B"), std::nullopt, QStringLiteral("USB")};
    std::vector<HeaderCase> cases;
    // The same six states are built for each transport; only the own icon, the unavailable icon
    // and the connected accent depend on it.
    for (Transport t : {Transport::bluetooth, Transport::usb}) {
        const bool usb = t == Transport::usb;
        const Kind own = usb ? Kind::usb : Kind::bluetooth;
        // Bluetooth switches to a separate off icon when unavailable, while USB keeps its normal
        // icon.
        const Kind unavailable = usb ? Kind::usb : Kind::bluetoothOff;
        const QColor accent = usb ? KTPalette::usbAccent() : KTPalette::bluetoothAccent();
        cases.push_back({"idle", t, idle, own, KTPalette::textBody(), KTPalette::textSecondary(), "Idle", KTPalette::textTertiary(),
                         KTPalette::dotIdle(), false, KTPalette::cardBorder(), std::nullopt, 14});
        // Scanning shows the Bluetooth icon even on the USB panel.
        cases.push_back({"scanning", t, PanelState::scanning{}, Kind::bluetooth, scan, scan, "Scanning", scan, scan, true, alpha(scan, 0.35),
                         alpha(scan, 0.12), 12});
        cases.push_back({"connecting", t, PanelState::connecting{}, own, scan, scan, "Connecting", scan, scan, true, alpha(scan, 0.35),
                         alpha(scan, 0.12), 12});
        cases.push_back({"connected", t, PanelState::connected{}, own, accent, accent, "Connected", accent, accent, false,
                         alpha(accent, 0.4), std::nullopt, 8});
        cases.push_back({"warning", t, warning, unavailable, warn, warn, "Off", warn, warn, false, alpha(warn, 0.4), std::nullopt, 12});
        // Failed colours its texts with the danger-text colour, but its dot and border with the
        // danger colour, and adds a glow tinted with the primary colour.
        cases.push_back({"failed", t, failedState(), unavailable, dangerText, dangerText, "Failed", dangerText, KTPalette::danger(),
                         false, alpha(KTPalette::danger(), 0.5), alpha(KTPalette::primary(), 0.18), 12});
    }
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.transport == Transport::usb ? " on USB" : " on Bluetooth"));
        KTTransportPanelView panel(c.transport);
        // Each from a state with another spacing first: the idle spacing must not depend on it.
        panel.apply(PanelState::connected{});
        // Connected leaves spacing 8 and scanning leaves 12, so any carried-over spacing would
        // break idle's expected 14.
        panel.apply(PanelState::scanning{3, {}});
        panel.apply(c.state);
        EXPECT_EQ(panel.iconView()->kind(), c.icon);
        EXPECT_EQ(panel.iconView()->tint(), c.tint);
        EXPECT_EQ(panel.transportLabel()->text(), c.transport == Transport::usb ? QStringLiteral("USB") : QStringLiteral("BLUETOOTH"));
        EXPECT_EQ(panel.transportLabel()->textColor(), c.name_);
        EXPECT_EQ(panel.statusLabel()->text(), QString::fromLatin1(c.status));
        EXPECT_EQ(panel.statusLabel()->textColor(), c.statusColor);
        EXPECT_EQ(panel.statusDot()->color(), c.dot);
        EXPECT_EQ(panel.statusDot()->isPulsing(), c.pulsing);
        if (c.pulsing) {
            // Pulse period in seconds, checked only in the scanning and connecting cases, where
            // the dot pulses.
            EXPECT_DOUBLE_EQ(panel.statusDot()->pulsePeriod(), 1.1);
        }
        EXPECT_EQ(panel.card()->borderWidth(), 1);
        EXPECT_EQ(panel.card()->borderColor(), c.border);
        EXPECT_EQ(panel.card()->glowColor(), c.glow);
        EXPECT_EQ(panel.contentStack()->layout()->spacing(), c.spacing);
    }
}

// The views of type T in the content shown now, top to bottom, arranged views and those inside
// them alike (earlier content may still wait for deletion, out of the stack).
template <typename T>
QList<T*> arranged(const KTTransportPanelView& panel)
{
    QList<T*> found;
    for (QWidget* view : panel.arrangedSubviews()) {
        if (auto* typed = qobject_cast<T*>(view))
            found.append(typed);
        // findChildren searches recursively by default, so controls nested inside rows, such as a
        // device row's connect button, are found as well.
        found.append(view->findChildren<T*>());
    }
    return found;
}

KTButton* lastButton(const KTTransportPanelView& panel)
{
    const QList<KTButton*> buttons = arranged<KTButton>(panel);
    // The last button found is the state's bottom action, such as Cancel Scan or Disconnect; the
    // result is nullptr when the content has no button.
    return buttons.isEmpty() ? nullptr : buttons.last();
}

TEST(TransportPanel, ContentOfEachStateInOrder)
{
    KTTransportPanelView panel(Transport::bluetooth);
    // The first arranged view is expected to be the title label in every state.
    auto titleText = [&] { return qobject_cast<KTLabel*>(panel.arrangedSubviews().first())->text(); };

    panel.apply(PanelState::idle{QStringLiteral("Ready"), QStringLiteral("Body"), true, std::nullopt});
    // Title, body and call-to-action make three views.
    EXPECT_EQ(panel.arrangedSubviews().size(), 3);
    EXPECT_NE(qobject_cast<KTScanCTAView*>(panel.arrangedSubviews().last()), nullptr) << "ends with the call-to-action, no spacer";
    panel.apply(PanelState::idle{QStringLiteral("Ready"), std::nullopt, true, QStringLiteral("Waiting")});
    // The waiting caption adds a fourth view, shown upper-cased.
    EXPECT_EQ(panel.arrangedSubviews().size(), 4);
    EXPECT_EQ(qobject_cast<KTLabel*>(panel.arrangedSubviews().last())->text(), QStringLiteral("WAITING"));
    panel.apply(PanelState::idle{QStringLiteral("Nothing"), std::nullopt, false, std::nullopt});
    // Without a call-to-action, a spacer follows the title instead.
    EXPECT_EQ(panel.arrangedSubviews().size(), 2) << "title and spacer";

    // Singular for 1, plural for 0 and 2; the count shown comes from the state's number, not from
    // the one-device list.
    for (auto [count, text] : {std::pair{1, "1 client found"}, std::pair{0, "0 clients found"}, std::pair{2, "2 clients found"}}) {
        panel.apply(PanelState::scanning{count, {anna}});
        QStringList labels;
        for (KTLabel* label : panel.arrangedSubviews().first()->findChildren<KTLabel*>())
            labels << label->text();
        EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << labels.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(labels.contains(QStringLiteral("Scanning\u2026")));
    }
    panel.apply(PanelState::scanning{2, {anna, studio}});
    const QList<KTDeviceRow*> rows = arranged<KTDeviceRow>(panel);
    ASSERT_EQ(rows.size(), 2);
    // Row 0 gets the primary style and every later row gets neutral.
    EXPECT_EQ(rows[0]->connectButton()->style(), KTButton::Style(KTButton::Style::primary{})) << "only the first is primary";
    EXPECT_EQ(rows[1]->connectButton()->style(), KTButton::Style(KTButton::Style::neutral{}));
    EXPECT_EQ(lastButton(panel)->title(), QStringLiteral("Cancel Scan"));
    // The tag holds the row index, which deviceRowConnectClicked uses to pick the device.
    EXPECT_EQ(rows[1]->connectButton()->tag(), 1);

    panel.apply(PanelState::connecting{QStringLiteral("Anna's iPad")});
    EXPECT_EQ(titleText(), QStringLiteral("Connecting to Anna's iPad"));
    panel.apply(PanelState::connecting{});
    EXPECT_EQ(titleText(), QStringLiteral("Connecting\u2026"));
    panel.apply(PanelState::connecting{QString()});
    // An empty string and nullopt both give the generic title.
    EXPECT_EQ(titleText(), QStringLiteral("Connecting\u2026")) << "an empty name is no name";
    EXPECT_EQ(lastButton(panel)->title(), QStringLiteral("Cancel"));

    const KTConnectedClient quiet{QStringLiteral("Anna"), QStringLiteral("Velmora 3"), false};
    const KTConnectedClient sending{QStringLiteral("Studio"), QStringLiteral("Pellotune"), true};
    const struct {
        QList<KTConnectedClient> clients;
        const char* button;
    } connected[] = {{{}, "Disconnect"}, {{quiet}, "Disconnect"}, {{quiet, sending}, "Disconnect All"}};
    for (const auto& c : connected) {
        panel.apply(PanelState::connected{c.clients});
        const QList<KTClientRow*> clientRows = arranged<KTClientRow>(panel);
        ASSERT_EQ(clientRows.size(), c.clients.size());
        for (int i = 0; i < clientRows.size(); ++i)
            EXPECT_EQ(clientRows[i]->isTransmitting(), c.clients[i].isTransmitting);
        EXPECT_EQ(lastButton(panel)->title(), QString::fromLatin1(c.button));
        EXPECT_EQ(lastButton(panel)->style(), KTButton::Style(KTButton::Style::destructiveHover{}));
    }

    panel.apply(failedState());
    ASSERT_EQ(arranged<KTDiagnosticRow>(panel).size(), 1);
    EXPECT_EQ(arranged<KTDiagnosticRow>(panel).first()->diagnosticText(), QStringLiteral("timeout"));
}

// Alone, the secondary button sits at x 0 with its size-hint width; once a primary is added, the
// primary stretches and the secondary stays at its hint width.
TEST(TransportPanel, WarningWithoutPrimaryKeepsTheSecondaryButtonAtItsOwnWidthAtTheStart)
{
    QWidget window;
    auto* panel = new KTTransportPanelView(Transport::bluetooth, &window);
    panel->setGeometry(0, 0, 415, 352);
    window.resize(415, 352);
    panel->apply(PanelState::warning{QStringLiteral("Off"), QStringLiteral("Turn it on."), std::nullopt, QStringLiteral("Use USB")});
    window.show();
    // Posted layout requests are flushed so the button geometry is final before it is measured.
    QCoreApplication::sendPostedEvents();
    // The button row is the last arranged view.
    const QList<KTButton*> buttons = panel->arrangedSubviews().last()->findChildren<KTButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->title(), QStringLiteral("Use USB"));
    EXPECT_EQ(buttons[0]->x(), 0);
    EXPECT_EQ(buttons[0]->width(), buttons[0]->sizeHint().width());
    EXPECT_EQ(buttons[0]->contentInsets(), QMargins(16, 12, 16, 12));

    panel->apply(PanelState::warning{QStringLiteral("Off"), QStringLiteral("Turn it on."), QStringLiteral("Settings"), QStringLiteral("Use USB")});
    QCoreApplication::sendPostedEvents();
    const QList<KTButton*> both = panel->arrangedSubviews().last()->findChildren<KTButton*>();
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0]->style(), KTButton::Style(KTButton::Style::outlined{KTPalette::warning()}));
    EXPECT_GT(both[0]->width(), both[0]->sizeHint().width()) << "the primary stretches";
    EXPECT_EQ(both[1]->width(), both[1]->sizeHint().width());
}

class PanelClicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(415, 460);
        panel = new KTTransportPanelView(Transport::bluetooth, &window);
        panel->setGeometry(window.rect());
        panel->setOnScan([this] { calls << QStringLiteral("scan"); });
        panel->setOnCancelScan([this] { calls << QStringLiteral("cancel"); });
        panel->setOnDisconnect([this] { calls << QStringLiteral("disconnect"); });
        panel->setOnPrimaryAction([this] { calls << QStringLiteral("primary"); });
        panel->setOnSecondaryAction([this] { calls << QStringLiteral("secondary"); });
        // Reports the device identifier, so the test can tell which row was clicked.
        panel->setOnConnectDevice([this](const KTDiscoveredDevice& device) { calls << QStringLiteral("connect ") + device.identifier; });
        window.show();
    }

    // Applies the state and flushes posted events, so the new content is laid out and shown before
    // it is clicked.
    void show(const PanelState& state)
    {
        panel->apply(state);
        QCoreApplication::sendPostedEvents();
    }

    static void click(QWidget* view)
    {
        // Laid out first, as a click on screen always finds it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        clickAt(view, view->rect().center());
    }

    QWidget window;
    // Owned by window through its parent, so it is deleted with window and never separately.
    KTTransportPanelView* panel = nullptr;
    QStringList calls;
};

TEST_F(PanelClicks, EachControlCallsItsCallback)
{
    show(PanelState::idle{QStringLiteral("Ready"), std::nullopt, true, std::nullopt});
    click(arranged<KTScanCTAView>(*panel).first());

    show(PanelState::scanning{3, {anna, studio, third}});
    // Clicks the third row, so the expected call names the identifier C3.
    click(arranged<KTDeviceRow>(*panel).at(2)->connectButton());
    // Cancel Scan here and the connecting state's Cancel below both call the cancel-scan callback,
    // giving "cancel" twice.
    click(lastButton(*panel));

    show(PanelState::connecting{});
    click(lastButton(*panel));

    show(PanelState::connected{{KTConnectedClient{QStringLiteral("Anna"), QString(), false}}});
    click(lastButton(*panel));

    for (const PanelState& state : {PanelState(PanelState::warning{QStringLiteral("Off"), QStringLiteral("B"), QStringLiteral("Settings"), QStringLiteral("USB")}),
                               failedState()}) {
        show(state);
        const QList<KTButton*> buttons = panel->arrangedSubviews().last()->findChildren<KTButton*>();
        ASSERT_EQ(buttons.size(), 2);
        click(buttons[0]);
        click(buttons[1]);
    }
    // Order: call-to-action, third device, two cancels, disconnect, then primary and secondary for
    // the warning state and again for the failed state.
    EXPECT_EQ(calls, QStringList({"scan", "connect C3", "cancel", "cancel", "disconnect", "primary", "secondary", "primary",
                                  "secondary"}));
}

TEST_F(PanelClicks, AClickThatRebuildsThePanelLeavesItsControlToBeDeletedLater)
{
    // Each callback applies another state, which rebuilds the content under the clicked control.
    show(PanelState::scanning{1, {anna}});
    // A QPointer turns null once its widget is deleted, so reading it inside the handler shows
    // whether deletion was deferred.
    QPointer<QWidget> clicked;
    bool survivedItsHandler = false;
    panel->setOnConnectDevice([&](const KTDiscoveredDevice& device) {
        panel->apply(PanelState::connecting{device.name});
        // Inside the handler the old control must still exist but be hidden: the rebuild took it
        // off screen while its click was still being delivered.
        survivedItsHandler = !clicked.isNull() && !clicked->isVisible();
    });
    clicked = arranged<KTDeviceRow>(*panel).first()->connectButton();
    click(clicked);
    EXPECT_TRUE(survivedItsHandler);

    panel->setOnCancelScan([&] {
        panel->apply(PanelState::idle{QStringLiteral("Ready"), std::nullopt, true, std::nullopt});
        survivedItsHandler = !clicked.isNull() && !clicked->isVisible();
    });
    survivedItsHandler = false;
    clicked = lastButton(*panel);
    click(clicked);
    EXPECT_TRUE(survivedItsHandler);

    panel->setOnScan([&] {
        panel->apply(PanelState::scanning{});
        survivedItsHandler = !clicked.isNull() && !clicked->isVisible();
    });
    survivedItsHandler = false;
    clicked = arranged<KTScanCTAView>(*panel).first();
    click(clicked);
    EXPECT_TRUE(survivedItsHandler);
    // The new scanning state has no call-to-action, so the clicked one is no longer arranged.
    EXPECT_TRUE(arranged<KTScanCTAView>(*panel).isEmpty());
    // Running the deferred deletions is what finally frees the clicked view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clicked.isNull()) << "deleted once the click is over";
}

TEST_F(PanelClicks, ConnectGoesByTheButtonsTagOnlyWhileScanning)
{
    show(PanelState::scanning{1, {anna}});
    KTButton* button = arranged<KTDeviceRow>(*panel).first()->connectButton();
    // Tag 0 picks the only device; tag 1 is past the end and -1 is negative, and both must be
    // ignored.
    for (int tag : {0, 1, -1}) {
        button->setTag(tag);
        panel->deviceRowConnectClicked(button);
    }
    EXPECT_EQ(calls, QStringList({"connect A1"}));

    button->setTag(0);
    // In the connecting state, even a valid tag must not connect.
    panel->apply(PanelState::connecting{});
    panel->deviceRowConnectClicked(button);
    // With the callback cleared, a click during scanning must also record nothing.
    panel->setOnConnectDevice({});
    panel->apply(PanelState::scanning{1, {anna}});
    panel->deviceRowConnectClicked(arranged<KTDeviceRow>(*panel).first()->connectButton());
    EXPECT_EQ(calls, QStringList({"connect A1"})) << "not scanning, or no callback: nothing";
}

TEST(TrafficLights, ThreeButtonsTwentyApartEachCallingItsOwnCallback)
{
    QWidget window;
    auto* lights = new KTTrafficLightsView(&window);
    window.resize(100, 40);
    window.show();
    // Three buttons 20 apart at x 0, 20 and 40, each 12 wide, give a width of 40 + 12 = 52.
    EXPECT_EQ(lights->size(), QSize(52, 12));
    ASSERT_EQ(lights->buttons().size(), 3);
    EXPECT_EQ(lights->buttons()[0]->x(), 0);
    EXPECT_EQ(lights->buttons()[1]->x(), 20);
    EXPECT_EQ(lights->buttons()[2]->x(), 40);

    QStringList calls;
    lights->setOnZoom([&] { calls << QStringLiteral("zoom"); });
    // Clicks the middle (minimize) button while only zoom is set, so nothing may be recorded.
    clickAt(lights->buttons()[1], QPoint(6, 6));
    EXPECT_TRUE(calls.isEmpty()) << "the middle button with only a zoom callback set";
    lights->setOnClose([&] { calls << QStringLiteral("close"); });
    lights->setOnMinimize([&] { calls << QStringLiteral("minimize"); });
    for (QAbstractButton* button : lights->buttons())
        clickAt(button, QPoint(6, 6));
    EXPECT_EQ(calls, QStringList({"close", "minimize", "zoom"}));
}

}  // namespace
