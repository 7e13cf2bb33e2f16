#include "FrameworkSupport.h"

#include "KTAlertPresenter.h"
#include "KTCentralConnectionManager.h"
#include "KTCentralCordlinkManager.h"
#include "KTMIDIManager.h"

namespace velmora::test {

void releaseFramework()
{
    // The hub first: it lets go of the USB manager's delegate slot.
    KTCentralConnectionManager::setSharedInstance(nullptr);
    KTCentralCordlinkManager::setShared(nullptr);
    KTMIDIManager::setShared(nullptr);
    KTAlertPresenter::setShared(nullptr);
}

}  // namespace velmora::test
