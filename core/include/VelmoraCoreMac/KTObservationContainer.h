#pragma once
// Base of every observation container: it remembers on whose behalf its subclass keeps callbacks.
// The observer is held weakly, so registering with a container never keeps the observer alive; a
// container whose observer reads empty is dead and its registry drops it.

#include "VelmoraCoreMacExport.h"

#include <memory>

class VELMORA_EXPORT KTObservationContainer {
public:
    virtual ~KTObservationContainer();

    // The observer while it lives (kept alive for the caller), empty once it is gone or when unset.
    std::shared_ptr<void> observer() const;
    void setObserver(const std::shared_ptr<void>& observer);

private:
    std::weak_ptr<void> observer_;
};
