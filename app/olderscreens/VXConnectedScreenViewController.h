#pragma once
// The base of the connected screens (a USB client's card, the Bluetooth connected screen): it holds
// the client, lights its connection light while the client transmits, and lets its root view
// (a VXConnectedScreenView) take dropped files.

#include "VXOnOffLightView.h"
#include "VXViewController.h"

#include "VelmoraCoreMac/KTNotificationCenter.h"

#include <QPointer>

#include <memory>
#include <vector>

class VXClient;
class VXConnectedScreenView;

class VXConnectedScreenViewController : public VXViewController {
public:
    using VXViewController::VXViewController;

    void viewDidLoad() override;

    const std::shared_ptr<VXClient>& client() const { return client_; }
    // Stores the client, then updateConnectionName().
    void setClient(const std::shared_ptr<VXClient>& client);
    // Shows the client's name; nothing here.
    virtual void updateConnectionName() {}

    VXOnOffLightView* onOffLightView() const { return onOffLightView_; }
    VXConnectedScreenView* connectedScreenView() const;

    // The transmission notifications: the light follows this screen's client only.
    void didReceiveTransmitting(const KTNotification& notification);
    void didReceiveStopTransmitting(const KTNotification& notification);

protected:
    void setOnOffLightView(VXOnOffLightView* light) { onOffLightView_ = light; }

private:
    bool isThisClient(const KTNotification& notification) const;

    std::shared_ptr<VXClient> client_;
    QPointer<VXOnOffLightView> onOffLightView_;
    std::vector<KTObserverToken> observers_;
};
