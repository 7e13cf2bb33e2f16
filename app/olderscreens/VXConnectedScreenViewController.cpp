/*
 * Connects a connected screen to its client and to the transmission notifications. viewDidLoad
 * hands the client to the root view when that view is a VXConnectedScreenView, subscribes to the
 * transmitting and stopped-transmitting notifications, and turns on drops. The observer tokens are
 * kept in observers_ alongside the controller. Each notification is matched against the stored
 * client through the shared pointer in its user info, and only a match switches the light.
 */
#include "VXConnectedScreenViewController.h"

#include "VXConnectedScreenView.h"
#include "VXOnOffLightView.h"

#include "VelmoraCoreMac/KTCentralTransmissionManager.h"
#include "VelmoraCoreMac/VXClient.h"

void VXConnectedScreenViewController::viewDidLoad()
{
    VXViewController::viewDidLoad();
    VXConnectedScreenView* screenView = connectedScreenView();
    // The view gets the client held at this moment; a later setClient stores the new client here
    // and updates the name only.
    if (screenView)
        screenView->setClient(client_);
    // The handlers hold only a weak reference and lock it, so a notification arriving after the
    // controller is gone is dropped instead of calling into it.
    const std::weak_ptr<VXConnectedScreenViewController> weak = weakSelf(this);
    KTNotificationCenter& centre = KTNotificationCenter::defaultCenter();
    observers_.push_back(centre.addObserver(QString::fromLatin1(KTCentralTransmissionManagerIsTransmitting), nullptr,
                                            [weak](const KTNotification& notification) {
                                                if (const auto self = weak.lock())
                                                    self->didReceiveTransmitting(notification);
                                            }));
    observers_.push_back(centre.addObserver(QString::fromLatin1(KTCentralTransmissionManagerStoppedTransmitting), nullptr,
                                            [weak](const KTNotification& notification) {
                                                if (const auto self = weak.lock())
                                                    self->didReceiveStopTransmitting(notification);
                                            }));
    if (screenView)
        screenView->setAcceptDrops(true);
}

void VXConnectedScreenViewController::setClient(const std::shared_ptr<VXClient>& client)
{
    client_ = client;
    updateConnectionName();
}

VXConnectedScreenView* VXConnectedScreenViewController::connectedScreenView() const
{
    // view() is non-const, so constness is cast away; the result is null when the view is of
    // another type.
    return qobject_cast<VXConnectedScreenView*>(const_cast<VXConnectedScreenViewController*>(this)->view());
}

bool VXConnectedScreenViewController::isThisClient(const KTNotification& notification) const
{
    // A missing "client" entry, or a value of another type, yields an empty pointer.
    const auto sender = notification.userInfo.value(QStringLiteral("client")).value<std::shared_ptr<VXClient>>();
    // Compares object identity, not names. Without a client here nothing matches, not even an
    // empty sender.
    return client_ && sender == client_;
}

void VXConnectedScreenViewController::didReceiveTransmitting(const KTNotification& notification)
{
    // The light may never have been set or may have been destroyed; the QPointer then reads null
    // and the notification is ignored.
    if (isThisClient(notification) && onOffLightView_)
        onOffLightView_->setTransmitting(true);
}

void VXConnectedScreenViewController::didReceiveStopTransmitting(const KTNotification& notification)
{
    if (isThisClient(notification) && onOffLightView_)
        onOffLightView_->setTransmitting(false);
}
