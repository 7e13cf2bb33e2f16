/*
 * Shows the USB cards for the connected clients. The view holds one full-size container for a
 * single client and, over it, a row of equal slots tagged 1 to kSlotCount for several clients.
 * Each non-empty client list throws away every card and builds new ones. A lone client gets the
 * single-nib card in the container; otherwise client i gets a multi-nib card in slot i+1. Only
 * clientsVCs_ keeps the cards alive, so removing a card from it releases that controller.
 */
#include "VXUSBConnectedViewController.h"

#include "VXConvenience.h"
#include "VXScreenLayout.h"
#include "VXUSBConnectedContainerViewController.h"

#include "VelmoraCoreMac/VXClient.h"

#include <QHBoxLayout>

VXUSBConnectedViewController::VXUSBConnectedViewController(VXOlderScreenLinks links)
    : VXViewController(QStringLiteral("VXUSBConnectedViewController")), links_(std::move(links))
{
}

QWidget* VXUSBConnectedViewController::loadView()
{
    auto* root = new QWidget;
    singleModeContainer_ = new QWidget(root);
    VXScreenLayout::fillHost(root, singleModeContainer_);
    // The slots of the several-clients layout lie side by side over the single container.
    auto* slotRow = new QHBoxLayout(root);
    slotRow->setContentsMargins(8, 6, 8, 6);
    slotRow->setSpacing(8);
    // Tags start at 1 because updateContainers looks slots up by card count plus one. The equal
    // stretch gives the slots equal widths.
    for (int tag = 1; tag <= kSlotCount; ++tag) {
        auto* slot = new QWidget(root);
        VXConvenience::setVxTag(slot, static_cast<std::uint64_t>(tag));
        slotRow->addWidget(slot, 1);
    }
    return root;
}

void VXUSBConnectedViewController::viewDidLoad()
{
    VXViewController::viewDidLoad();
    // A reload starts again in single mode with no cards or clients, whatever was shown before.
    isSingleContainerMode_ = true;
    clientsVCs_.clear();
    clients_.clear();
}

void VXUSBConnectedViewController::setConnectedClients(const QList<std::shared_ptr<VXClient>>& clients)
{
    clients_ = clients;
    updateContainers();
}

void VXUSBConnectedViewController::updateContainers()
{
    if (clients_.isEmpty())
        return;
    // Every non-empty update starts from nothing, even when the clients are the same, so a card
    // never carries over to a new list.
    removeAllContainerVCs();
    if (clients_.size() == 1) {
        clientsVCs_.append(makeCard(VXUSBConnectedContainerViewController::kSingleNibName, clients_.first(), singleModeContainer_));
        isSingleContainerMode_ = true;
        return;
    }
    for (const std::shared_ptr<VXClient>& client : std::as_const(clients_)) {
        // The tag is the number of cards placed so far plus one. With four clients, the fourth
        // asks for tag 4, which loadView never made, so the lookup fails.
        QWidget* slot = VXConvenience::viewWithVXTag(view(), static_cast<std::uint64_t>(clientsVCs_.size() + 1));
        // No slot left: this client and every later one get no card.
        if (!slot)
            break;
        clientsVCs_.append(makeCard(VXUSBConnectedContainerViewController::kMultiNibName, client, slot));
    }
    isSingleContainerMode_ = false;
}

std::shared_ptr<VXUSBConnectedContainerViewController> VXUSBConnectedViewController::makeCard(
    const char* nibName, const std::shared_ptr<VXClient>& client, QWidget* container)
{
    // The client is set before view() is asked for, so the card's view loads with its client
    // already known.
    auto card = std::make_shared<VXUSBConnectedContainerViewController>(QString::fromLatin1(nibName), links_);
    card->setClient(client);
    QWidget* cardView = card->view();
    if (container && cardView) {
        cardView->setParent(container);
        // The card first takes the container's current size, and fillHost then keeps it sized to
        // the container.
        cardView->setGeometry(container->rect());
        VXScreenLayout::fillHost(container, cardView);
        cardView->show();
    }
    return card;
}

void VXUSBConnectedViewController::removeAllContainerVCs()
{
    // Iterates a copy because removeOne changes clientsVCs_ during the loop. Unparenting takes
    // each view off the screen before its controller can be released.
    const QList<std::shared_ptr<VXUSBConnectedContainerViewController>> cards = clientsVCs_;
    for (const auto& card : cards) {
        if (QWidget* cardView = card->view()) {
            cardView->hide();
            cardView->setParent(nullptr);
        }
        clientsVCs_.removeOne(card);
    }
}

std::shared_ptr<VXUSBConnectedContainerViewController> VXUSBConnectedViewController::containerVCFromClient(
    const std::shared_ptr<VXClient>& client) const
{
    // Linear search in card order; cards without a client are skipped.
    for (const auto& card : clientsVCs_) {
        if (card->client() && card->client()->isEqualToClient(client))
            return card;
    }
    return nullptr;
}
