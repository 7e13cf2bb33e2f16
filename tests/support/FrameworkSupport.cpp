#include "FrameworkSupport.h"

#include "KTAlertPresenter.h"
#include "KTCentralConnectionManager.h"
#include "KTCentralCordlinkManager.h"
#include "KTCentralTransmissionManager.h"
#include "KTFakeUsbMuxHub.h"
#include "KTMIDIManager.h"
#include "KTRangeContainerChangeQueue.h"
#include "KTSequenceManager.h"
#include "VXCentralBluetoothManager.h"
#include "VXClient.h"
#include "VXCordlinkServerConnectionManager.h"
#include "VelmoraCoreBaseMac.h"

#include <QCoreApplication>

namespace velmora::test {

void startFrameworkWithQuietUsb(std::uint16_t closedPort)
{
    VXCordlinkServerConnectionManager::setLocalIPv4Port(closedPort);
    // Made before the hub, which takes it over instead of making one on the machine's usbmuxd.
    KTCentralCordlinkManager::setShared(std::make_unique<KTCentralCordlinkManager>(
        QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"), std::make_shared<KTFakeUsbMuxHub>(),
        VXCordlinkServerConnectionManager::Intervals{}));
    VelmoraCoreBaseMac::instantiateWithProductToSendOut(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"),
                                                        QStringLiteral("2.1"));
}

void releaseFramework()
{
    // A client's indicator would otherwise end 0.1 s from now, in the next test. Ended here, its
    // stopped notification waits for the next turn of the main loop: this one, which delivers it to
    // this test's observers along with every other call waiting for the loop.
    if (const KTCentralConnectionManager* hub = KTCentralConnectionManager::sharedInstance()) {
        for (const auto& client : hub->clients())
            KTCentralTransmissionManager::sharedInstance()->clientDidDisconnect(client);
    }
    QCoreApplication::processEvents();
    // Once the clock has let go of every sequence no tick runs, so no step of a glide joins the
    // change queue after the drain. The drain sends what waits there as the program would, a few
    // milliseconds after its client left: through this test's MIDI manager, not the next one's.
    KTSequenceManager::sharedInstance()->cancelAllSequences();
    KTRangeContainerChangeQueue::defaultQueue().drain();

    // The hub first: it lets go of the USB manager's delegate slot. The mapping of container
    // changes goes with the last transport that holds it.
    KTCentralConnectionManager::setSharedInstance(nullptr);
    KTCentralCordlinkManager::setShared(nullptr);
    VXCentralBluetoothManager::setSharedInstance(nullptr);
    KTMIDIManager::setShared(nullptr);
    KTAlertPresenter::setShared(nullptr);
}

}  // namespace velmora::test
