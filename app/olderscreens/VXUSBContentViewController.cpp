/*
 * Picks which USB screen fills the content area. It follows the hub: as the hub's USB delegate,
 * every connect, refuse or disconnect event calls updateState. updateState reads the hub's
 * connected clients again and chooses between the not-connected screen and the cards. state_
 * records the screen last asked for, so asking twice for the same screen starts no second
 * transition. Screens are loaded first, then handed to present, which makes them current only once
 * the switch has finished.
 */
#include "VXUSBContentViewController.h"

#include "VXUSBConnectedViewController.h"
#include "VXUSBErrorStateViewController.h"
#include "VXUSBNotConnectedViewController.h"

#include "VelmoraCoreMac/KTCentralConnectionManager.h"
#include "VelmoraCoreMac/VXUSBClient.h"

namespace {

// The client state value that counts as connected.
constexpr qint64 kClientConnected = 1;

}  // namespace

VXUSBContentViewController::VXUSBContentViewController(VXOlderScreenLinks links)
    : VXMainContentViewController(QStringLiteral("VXUSBContentViewController")), links_(std::move(links))
{
}

VXUSBContentViewController::~VXUSBContentViewController()
{
    // The hub holds its delegate as a plain pointer: let go of the slot when it is still ours.
    KTCentralConnectionManager* hub = links_.currentHub();
    // Clears the slot only while it still points here, so a delegate installed later, such as the
    // main window's bridge, keeps receiving events.
    if (hub && hub->usbDelegate() == this)
        hub->setUsbDelegate(nullptr);
}

std::shared_ptr<VXUSBContentViewController> VXUSBContentViewController::self()
{
    // Needs the controller to be owned by a shared_ptr, since shared_from_this needs one.
    return std::static_pointer_cast<VXUSBContentViewController>(shared_from_this());
}

void VXUSBContentViewController::viewDidLoad()
{
    VXMainContentViewController::viewDidLoad();
    if (KTCentralConnectionManager* hub = links_.currentHub())
        hub->setUsbDelegate(this);
    // Going back to initial makes sure updateState's first switch is never skipped by the state
    // guard.
    state_ = initial;
    updateState();
}

QList<std::shared_ptr<VXClient>> VXUSBContentViewController::connectedClients() const
{
    QList<std::shared_ptr<VXClient>> clients;
    if (const KTCentralConnectionManager* hub = links_.currentHub()) {
        // Null entries and clients in any other state are left out, keeping the hub's order.
        for (const std::shared_ptr<VXUSBClient>& client : hub->usbClients()) {
            if (client && client->state() == kClientConnected)
                clients.append(client);
        }
    }
    return clients;
}

void VXUSBContentViewController::updateState()
{
    const QList<std::shared_ptr<VXClient>> clients = connectedClients();
    if (clients.isEmpty()) {
        setNotConnectedViewController();
        return;
    }
    // While the cards are current, only the list is passed on and they rebuild in place. From any
    // other screen the cards screen is created. For example, with two connected clients and the
    // not-connected screen showing, this goes to setConnectedViewController.
    if (const auto cards = std::dynamic_pointer_cast<VXUSBConnectedViewController>(currentViewController()))
        cards->setConnectedClients(clients);
    else
        setConnectedViewController();
}

void VXUSBContentViewController::present(const std::shared_ptr<VXBaseViewController>& screen)
{
    // Captures a weak pointer so that a controller destroyed during the transition is not kept
    // alive, and the switch then sets nothing.
    const std::weak_ptr<VXUSBContentViewController> weak = self();
    switchToViewController(screen, [weak, screen] {
        if (const auto strong = weak.lock())
            strong->setCurrentViewController(screen);
    });
}

void VXUSBContentViewController::setNotConnectedViewController()
{
    // The state guard also holds during a transition that has not finished, while
    // currentViewController still names the old screen.
    if (state_ == notConnected)
        return;
    state_ = notConnected;
    auto screen = std::make_shared<VXUSBNotConnectedViewController>();
    // Loads the view before the transition starts.
    screen->view();
    present(screen);
}

void VXUSBContentViewController::setConnectedViewController()
{
    if (state_ == connected)
        return;
    state_ = connected;
    auto screen = std::make_shared<VXUSBConnectedViewController>(links_);
    screen->view();
    // Only connected clients get a card, from the first list on: a refused client's placeholder
    // (listed by the hub with its error) is no device one could send files to.
    screen->setConnectedClients(connectedClients());
    present(screen);
}

void VXUSBContentViewController::setErrorStateViewControllerWithClient(const std::shared_ptr<VXUSBClient>&)
{
    // The argument is not read: the message always comes from the hub's first listed USB client,
    // so nothing is shown when the hub has no hub or no clients.
    const KTCentralConnectionManager* hub = links_.currentHub();
    const QList<std::shared_ptr<VXUSBClient>> clients = hub ? hub->usbClients() : QList<std::shared_ptr<VXUSBClient>>();
    if (state_ == error || clients.isEmpty())
        return;
    state_ = error;
    auto screen = std::make_shared<VXUSBErrorStateViewController>();
    screen->view();
    screen->setClient(clients.first());
    present(screen);
}

void VXUSBContentViewController::didConnectToUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>&)
{
    updateState();
}

void VXUSBContentViewController::didRefuseToConnectUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>&)
{
    // A refused client is not in state 1, so this shows the other clients' cards, or the
    // not-connected screen when there are none.
    updateState();
}

void VXUSBContentViewController::didDisconnectFromUSBClient(KTCentralConnectionManager*, const std::shared_ptr<VXUSBClient>&)
{
    updateState();
}
