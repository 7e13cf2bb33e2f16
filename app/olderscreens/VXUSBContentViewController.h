#pragma once
// The USB half of the older screens: cross-fades between the not-connected screen, the client
// cards and an error screen, following the hub's USB events (as the hub's USB delegate, the slot
// the main window's bridge also uses: whoever installs last hears the events).
//
// Main thread only.

#include "VXMainContentViewController.h"
#include "VXOlderScreenLinks.h"

#include "VelmoraCoreMac/KTCentralConnectionManagerUSBDelegate.h"

#include <QList>

#include <cstdint>
#include <memory>

class VXClient;
class VXUSBClient;

class VXUSBContentViewController : public VXMainContentViewController, public KTCentralConnectionManagerUSBDelegate {
public:
    enum State : std::uint64_t { initial = 0, notConnected = 1, connected = 2, error = 3 };

    explicit VXUSBContentViewController(VXOlderScreenLinks links);
    ~VXUSBContentViewController() override;

    void viewDidLoad() override;

    std::uint64_t state() const { return state_; }

    // Shows the cards of the connected clients, or the not-connected screen when there are none.
    void updateState();
    void setNotConnectedViewController();
    void setConnectedViewController();
    // Shows the error message of the hub's first USB client; does nothing while the hub lists none.
    void setErrorStateViewControllerWithClient(const std::shared_ptr<VXUSBClient>& client);

    void didConnectToUSBClient(KTCentralConnectionManager* manager, const std::shared_ptr<VXUSBClient>& client) override;
    void didRefuseToConnectUSBClient(KTCentralConnectionManager* manager, const std::shared_ptr<VXUSBClient>& client) override;
    void didDisconnectFromUSBClient(KTCentralConnectionManager* manager, const std::shared_ptr<VXUSBClient>& client) override;

private:
    std::shared_ptr<VXUSBContentViewController> self();
    void present(const std::shared_ptr<VXBaseViewController>& screen);
    // The hub's USB clients that are connected (state 1), in order.
    QList<std::shared_ptr<VXClient>> connectedClients() const;

    VXOlderScreenLinks links_;
    std::uint64_t state_ = initial;
};
