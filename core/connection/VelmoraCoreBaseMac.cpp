/*
 * Sets up the connection manager and a minimal MIDI manager for a product, and records that this
 * happened so isInitiated() can report it.
 */
#include "VelmoraCoreBaseMac.h"

#include "KTCentralConnectionManager.h"
#include "KTConnectionTypeConfiguration.h"
#include "KTMIDIManager.h"
#include "VelmoraCoreMacBuildInfo.h"
#include "VelmoraCoreMac/VelmoraCoreMacVersion.h"

#include <atomic>

const double VelmoraCoreMacVersionNumber = VELMORA_PROJECT_VERSION_NUMBER;
const unsigned char VelmoraCoreMacVersionString[] = VELMORA_PROJECT_VERSION;

namespace {

// Atomic, so a read on another thread sees the store without a data race.
std::atomic<bool> initiated{false};

}  // namespace

// The third argument is ignored. The flag is set only after both managers are set up.
void VelmoraCoreBaseMac::instantiateWithProductToSendOut(const QString& product, const QString& version, const QString&)
{
    KTCentralConnectionManager::instantiateWithProductToSendOut(product, version);
    // The MIDI manager's configuration carries only the product.
    auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
    configuration->setProductToSendOut(product);
    KTMIDIManager::initSharedMinimalWithConnectionConfiguration(configuration);
    initiated = true;
}

bool VelmoraCoreBaseMac::isInitiated()
{
    return initiated;
}
