/*
 * Renders the transport panel in each state for both transports, one sheet per transport, then two
 * dimmed panels and the traffic lights. cases() lists the named states, panel() creates a view and
 * applies one state to it, and panelSize() picks the picture size from that view.
 * freezeAnimations() runs as each shot's callback and pins running animations to one point, so
 * pictures match from run to run. Picture names are the transport prefix followed by the case
 * name.
 */
#include "GalleryPages.h"

#include "KTTrafficLightsView.h"
#include "KTTransportPanelView.h"

#include <QTimeLine>
#include <QVariantAnimation>

namespace {

using State = KTTransportPanelState;
using Transport = KTTransportPanelView::Transport;

// The panel's size in the smallest window: half of the body row, 352 high, or more where the
// content needs it.
constexpr QSize kPanelSize(415, 352);

// name is a Latin-1 literal that is appended to the transport prefix to form the picture name.
struct PanelCase {
    const char* name;
    State state;
};

// Returns the first count of three fixed devices, the third with an empty subtitle. count must be
// 0 to 3, because the list is copied from a pointer range into the array.
QList<KTDiscoveredDevice> devices(int count)
{
    const KTDiscoveredDevice all[] = {
        {QStringLiteral("A1"), QStringLiteral("Anna's iPad"), QStringLiteral("Velmora · iPadOS 17.2")},
        {QStringLiteral("B2"), QStringLiteral("Studio iPhone"), QStringLiteral("Pellotune")},
        {QStringLiteral("C3"), QStringLiteral("iPad"), QString()},
    };
    return QList<KTDiscoveredDevice>(std::begin(all), std::begin(all) + count);
}

// Only the first case depends on the transport: USB gets the cable hint and false in the third
// field, Bluetooth the scan hint and true. The cases cover optional fields present and absent,
// empty and accented names, zero, one, two and three entries, and over-long text.
QList<PanelCase> cases(Transport transport)
{
    const bool usb = transport == Transport::usb;
    QList<PanelCase> list = {
        {"idle-first-launch", State::idle{usb ? QStringLiteral("No USB client") : QStringLiteral("Ready to scan"),
                                          usb ? QStringLiteral("Connect an iPad with a cable and open Velmora.")
                                              : QStringLiteral("Find nearby iPads and iPhones running Velmora."),
                                          !usb, std::nullopt}},
        {"idle-cta-and-caption", State::idle{QStringLiteral("Ready to scan"), std::nullopt, true, QStringLiteral("Waiting for a client")}},
        {"idle-caption-only", State::idle{QStringLiteral("Nothing connected"), QStringLiteral("Plug in a device."), false,
                                          QStringLiteral("Listening on 127.0.0.1:4699")}},
        {"idle-bare", State::idle{QStringLiteral("Nothing connected"), std::nullopt, false, std::nullopt}},
        {"scanning-0-devices", State::scanning{0, {}}},
        {"scanning-1-device", State::scanning{1, devices(1)}},
        {"scanning-3-devices", State::scanning{3, devices(3)}},
        {"scanning-long-name", State::scanning{2, {{QStringLiteral("L"), QStringLiteral("The iPad of somebody with a remarkably long device name indeed"),
                                                    QStringLiteral("Velmora 3.2 on iPadOS 17.2, a subtitle too long as well")},
                                                   devices(1).first()}}},
        {"connecting-named", State::connecting{QStringLiteral("Anna's iPad")}},
        {"connecting-accented", State::connecting{QStringLiteral("\u00C5sa's \u00C9cran")}},
        {"connecting-no-name", State::connecting{std::nullopt}},
        {"connecting-empty-name", State::connecting{QString()}},
        {"connected-0-clients", State::connected{{}}},
        {"connected-1-client-transmitting", State::connected{{{QStringLiteral("Anna's iPad"), QStringLiteral("Velmora 3.2 · iPadOS 17.2"), true}}}},
        {"connected-2-clients-mixed", State::connected{{{QStringLiteral("Anna's iPad"), QStringLiteral("Velmora 3.2 · iPadOS 17.2"), true},
                                                        {QStringLiteral("Studio iPhone"), QStringLiteral("Pellotune 1.4 · iOS 17.1"), false}}}},
        {"warning-with-primary", State::warning{QStringLiteral("Bluetooth is off"),
                                                QStringLiteral("Turn on Bluetooth to find Velmora on your iPad or iPhone."),
                                                QStringLiteral("Open Settings"), QStringLiteral("Use USB")}},
        {"warning-without-primary", State::warning{QStringLiteral("Bluetooth is not permitted"),
                                                   QStringLiteral("Velmora Rezerud may not use Bluetooth on this computer."),
                                                   std::nullopt, QStringLiteral("Use USB")}},
        {"failed-long-diagnostic",
         State::failed{QStringLiteral("Couldn't connect"), QStringLiteral("The iPad did not answer in time. Keep it nearby and try again."),
                       QStringLiteral("org.bluez.Error.Failed: le-connection-abort-by-local (timeout after 8.0 s, attempt 3 of 3, adapter hci0)"),
                       QStringLiteral("Try Again"), QStringLiteral("Cancel")}},
    };
    return list;
}

// The view is created without a parent and is then handed to canvas.shoot.
KTTransportPanelView* panel(Transport transport, const State& state)
{
    auto* view = new KTTransportPanelView(transport);
    view->apply(state);
    return view;
}

QSize panelSize(KTTransportPanelView* view)
{
    // The width stays 415, and the height is 352 or the view's minimum height hint if that is
    // taller. A hint of 400 gives 415 x 400, and one of 300 gives 415 x 352.
    return kPanelSize.expandedTo(QSize(kPanelSize.width(), view->minimumSizeHint().height()));
}

// Puts every pulse and slide of the panel at the same moment, so that pictures do not depend on
// when they were taken.
void freezeAnimations(QWidget* view)
{
    // Stopping first keeps each animation from moving on. Setting its time to a third of its
    // duration then gives the same frame on every run; a 900 ms pulse, for example, is held at 300
    // ms.
    for (auto* animation : view->findChildren<QVariantAnimation*>()) {
        animation->stop();
        animation->setCurrentTime(animation->duration() / 3);
    }
    // Does the same for QTimeLine objects, which are not QVariantAnimation objects and so are not
    // found by the first loop.
    for (auto* timeLine : view->findChildren<QTimeLine*>()) {
        timeLine->stop();
        timeLine->setCurrentTime(timeLine->duration() / 3);
    }
}

}  // namespace

void shootPanels(GalleryCanvas& canvas)
{
    for (Transport transport : {Transport::bluetooth, Transport::usb}) {
        const QString prefix = transport == Transport::usb ? QStringLiteral("panel-usb-") : QStringLiteral("panel-bluetooth-");
        canvas.beginSheet(prefix + QStringLiteral("states"), 3);
        for (const PanelCase& c : cases(transport)) {
            KTTransportPanelView* view = panel(transport, c.state);
            // The state is applied in panel() before the shot, and the animations it starts are
            // frozen in the callback.
            canvas.shoot(prefix + QString::fromLatin1(c.name), view, panelSize(view), [view] { freezeAnimations(view); });
        }
        canvas.endSheet();
    }

    // The window dims the USB panel while Bluetooth scans; a dimmed panel with a glow dims it too.
    KTTransportPanelView* dimmedIdle = panel(Transport::usb, cases(Transport::usb).first().state);
    dimmedIdle->setAlphaValue(0.72);
    canvas.shoot(QStringLiteral("panel-usb-idle-dimmed"), dimmedIdle, panelSize(dimmedIdle));
    // The last Bluetooth case is failed-long-diagnostic. It is dimmed and its animations are
    // frozen like the sheet shots.
    KTTransportPanelView* dimmedFailed = panel(Transport::bluetooth, cases(Transport::bluetooth).last().state);
    dimmedFailed->setAlphaValue(0.72);
    canvas.shoot(QStringLiteral("panel-bluetooth-failed-dimmed"), dimmedFailed, panelSize(dimmedFailed),
                 [dimmedFailed] { freezeAnimations(dimmedFailed); });

    // Passed without a size, so the canvas uses its own default.
    canvas.shoot(QStringLiteral("traffic-lights"), new KTTrafficLightsView);
}
