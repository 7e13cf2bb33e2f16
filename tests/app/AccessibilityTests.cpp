// What a screen reader finds in the kit's views: each control's role, name and press action.
#include "KTButton.h"
#include "KTClientRow.h"
#include "KTDeviceRow.h"
#include "KTIconButton.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "KTScanCTAView.h"
#include "KTStatusPill.h"
#include "KTTransportIconView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every check goes through Qt's accessibility factory, so each assertion is about what an
// assistive client would be handed for that widget.
QAccessibleInterface* accessible(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// Builds one of each view, then checks them all against the table below. The unique_ptrs own the
// views so that each is destroyed when the test ends.
TEST(Accessibility, EachViewHasItsRoleAndName)
{
    auto button = std::make_unique<KTButton>();
    button->setTitle(QStringLiteral("Disconnect"));
    // The window gives its icon buttons a tool tip and nothing else.
    auto iconButton = std::make_unique<KTIconButton>(KTIconButton::Glyph::send);
    // The icon button gets only a tool tip, and the table expects that tool tip as its accessible
    // name.
    iconButton->setToolTip(QStringLiteral("Send Feedback"));
    auto namedIconButton = std::make_unique<KTIconButton>(KTIconButton::Glyph::info);
    namedIconButton->setToolTip(QStringLiteral("More Info"));
    // This button has both a tool tip and an explicit accessible name, and the table expects the
    // explicit name to win.
    namedIconButton->setAccessibleName(QStringLiteral("Open the web page"));
    auto cta = std::make_unique<KTScanCTAView>();
    std::unique_ptr<KTLabel> label(makeBodyLabel(QStringLiteral("Turn Bluetooth on to scan.")));
    auto pill = std::make_unique<KTStatusPill>();
    // The pill is configured with "Live", but the table expects the name "LIVE", in upper case.
    pill->configure(QStringLiteral("Live"), KTPalette::live(), false);
    auto usbIcon = std::make_unique<KTTransportIconView>(KTTransportIconView::Kind::usb);
    auto bluetoothIcon = std::make_unique<KTTransportIconView>(KTTransportIconView::Kind::bluetoothOff);
    // The row's accessible name is its first argument; the second does not appear in the name.
    auto deviceRow = std::make_unique<KTDeviceRow>(QStringLiteral("Zo\u00E9's iPad"), QStringLiteral("Velmora"), true);
    auto clientRow = std::make_unique<KTClientRow>(QStringLiteral("Studio iPhone"), QStringLiteral("Pellotune 1.4"), KTPalette::usbAccent());

    const struct {
        const char* name;
        QWidget* widget;
        QAccessible::Role role;
        QString accessibleName;
    } cases[] = {
        {"titled button", button.get(), QAccessible::Button, QStringLiteral("Disconnect")},
        {"icon button", iconButton.get(), QAccessible::Button, QStringLiteral("Send Feedback")},
        {"icon button named by the program", namedIconButton.get(), QAccessible::Button, QStringLiteral("Open the web page")},
        {"scan call-to-action", cta.get(), QAccessible::Button, QStringLiteral("Scan for clients")},
        {"label", label.get(), QAccessible::StaticText, QStringLiteral("Turn Bluetooth on to scan.")},
        {"pill", pill.get(), QAccessible::StaticText, QStringLiteral("LIVE")},
        {"USB icon", usbIcon.get(), QAccessible::Graphic, QStringLiteral("USB")},
        {"Bluetooth icon", bluetoothIcon.get(), QAccessible::Graphic, QStringLiteral("Wireless")},
        {"device row", deviceRow.get(), QAccessible::Grouping, QStringLiteral("Zo\u00E9's iPad")},
        {"client row", clientRow.get(), QAccessible::Grouping, QStringLiteral("Studio iPhone")},
        {"device row's button", deviceRow->connectButton(), QAccessible::Button, QStringLiteral("Connect")},
    };
    // SCOPED_TRACE tags any failure with the case's name. ASSERT_TRUE ends the loop on a null
    // interface before role() or text() could be called on it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* iface = accessible(c.widget);
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), c.accessibleName);
    }

    // A button's title label and card are its look, not objects of their own; a row keeps its
    // Connect button reachable.
    EXPECT_EQ(accessible(button.get())->childCount(), 0);
    EXPECT_EQ(accessible(iconButton.get())->childCount(), 0);
    // The call-to-action's description must be the same text as its subtitle label.
    EXPECT_EQ(accessible(cta.get())->text(QAccessible::Description), cta->subtitleLabel()->text());
    QAccessibleInterface* row = accessible(deviceRow.get());
    // A non-negative index means the Connect button is one of the row's accessible children.
    EXPECT_GE(row->indexOfChild(accessible(deviceRow->connectButton())), 0);

    // Names follow the views.
    button->setTitle(QStringLiteral("Disconnect All"));
    // Asking again after the title changes checks that the name follows the view and is not fixed
    // at construction.
    EXPECT_EQ(accessible(button.get())->text(QAccessible::Name), QStringLiteral("Disconnect All"));
    pill->configure(QStringLiteral("Scanning"), KTPalette::scanAccent(), true);
    // Reconfiguring with "Scanning" gives "SCANNING", upper-cased as "Live" was.
    EXPECT_EQ(accessible(pill.get())->text(QAccessible::Name), QStringLiteral("SCANNING"));
}

TEST(Accessibility, PressActsAsAClickAndADisabledButtonRefusesIt)
{
    KTButton button;
    button.setTitle(QStringLiteral("Cancel Scan"));
    // Counts clicked signals, so a press action can be checked as acting exactly like one click.
    QSignalSpy clicked(&button, &KTButton::clicked);
    QAccessibleActionInterface* actions = accessible(&button)->actionInterface();
    ASSERT_TRUE(actions);
    // Stops before doAction if the button offers no press action.
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);

    button.setEnabled(false);
    EXPECT_TRUE(accessible(&button)->state().disabled);
    // The same action interface is reused after disabling, and the count must stay at 1.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);

    // An icon button answers whatever its enabled state, as it does to the pointer.
    KTIconButton iconButton(KTIconButton::Glyph::log);
    // The button is disabled before the spy exists, so the one expected click can only come from
    // the press.
    iconButton.setEnabled(false);
    QSignalSpy iconClicked(&iconButton, &KTIconButton::clicked);
    accessible(&iconButton)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(iconClicked.count(), 1);

    KTScanCTAView cta;
    int scans = 0;
    // The call-to-action reports its press through this callback, not a signal, so a plain counter
    // stands in for the spy.
    cta.setOnClick([&] { ++scans; });
    accessible(&cta)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(scans, 1);
}

}  // namespace
