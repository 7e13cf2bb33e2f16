/*
 * Builds the all-enabled configuration and keeps one process-wide current configuration, held with
 * shared ownership in a mutex-guarded slot so that any thread may set it or read it.
 */
#include "KTConnectionTypeConfiguration.h"

#include "KTLog.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct CurrentSlot {
    QMutex mutex;
    std::shared_ptr<KTConnectionTypeConfiguration> configuration;
};

CurrentSlot& currentSlot()
{
    // A function-local static, so the slot is built on first use whatever the order of static
    // initialisation.
    static CurrentSlot slot;
    return slot;
}

}  // namespace

std::shared_ptr<KTConnectionTypeConfiguration> KTConnectionTypeConfiguration::defaultConfiguration()
{
    auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
    configuration->setUsbEnabled(true);
    configuration->setBtEnabled(true);
    configuration->setMidiEnabled(true);
    configuration->setVmEnabled(true);
    configuration->setAudiobusEnabled(true);
    configuration->setLoggerEnabled(true);
    return configuration;
}

void KTConnectionTypeConfiguration::setAsCurrent()
{
    // weak_from_this is empty for an object that no shared_ptr owns, so such an object is refused
    // with a warning and the current configuration stays as it was.
    std::shared_ptr<KTConnectionTypeConfiguration> self = weak_from_this().lock();
    if (!self) {
        qCWarning(lcMidi) << "a connection type configuration not made with std::make_shared cannot become current";
        return;
    }
    CurrentSlot& slot = currentSlot();
    QMutexLocker lock(&slot.mutex);
    slot.configuration = std::move(self);
}

std::shared_ptr<KTConnectionTypeConfiguration> KTConnectionTypeConfiguration::currentConfiguration()
{
    CurrentSlot& slot = currentSlot();
    QMutexLocker lock(&slot.mutex);
    return slot.configuration;
}
