#pragma once
// The USB side while clients are connected: one card per client, rebuilt on every non-empty
// update. One client gets the wide card in the single container; several get narrow cards in the
// slots tagged 1, 2, 3 of the interface, in order, as long as slots last.

#include "VXOlderScreenLinks.h"
#include "VXViewController.h"

#include <QList>
#include <QPointer>

#include <memory>

class VXClient;
class VXUSBConnectedContainerViewController;

class VXUSBConnectedViewController : public VXViewController {
public:
    // Slots of the several-clients layout.
    static constexpr int kSlotCount = 3;

    explicit VXUSBConnectedViewController(VXOlderScreenLinks links);

    void viewDidLoad() override;

    // Replaces the clients and rebuilds the cards; an empty list keeps the cards shown.
    void setConnectedClients(const QList<std::shared_ptr<VXClient>>& clients);
    void updateContainers();
    void removeAllContainerVCs();
    // The first card whose client's record equals the client's, or null.
    std::shared_ptr<VXUSBConnectedContainerViewController> containerVCFromClient(const std::shared_ptr<VXClient>& client) const;

    bool isSingleContainerMode() const { return isSingleContainerMode_; }
    const QList<std::shared_ptr<VXUSBConnectedContainerViewController>>& clientsVCs() const { return clientsVCs_; }
    const QList<std::shared_ptr<VXClient>>& clients() const { return clients_; }
    QWidget* singleModeContainer() const { return singleModeContainer_; }

protected:
    QWidget* loadView() override;

private:
    std::shared_ptr<VXUSBConnectedContainerViewController> makeCard(const char* nibName, const std::shared_ptr<VXClient>& client,
                                                                    QWidget* container);

    VXOlderScreenLinks links_;
    bool isSingleContainerMode_ = true;
    QList<std::shared_ptr<VXUSBConnectedContainerViewController>> clientsVCs_;
    QList<std::shared_ptr<VXClient>> clients_;
    QPointer<QWidget> singleModeContainer_;
};
