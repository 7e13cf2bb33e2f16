#include "KTObservationContainer.h"

KTObservationContainer::~KTObservationContainer() = default;

std::shared_ptr<void> KTObservationContainer::observer() const
{
    // lock() is safe against the observer being released on another thread at the same moment.
    return observer_.lock();
}

void KTObservationContainer::setObserver(const std::shared_ptr<void>& observer)
{
    observer_ = observer;
}
