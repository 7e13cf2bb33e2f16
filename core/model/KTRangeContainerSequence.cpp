/*
 * Builds a sequence for a range container and the one before it, and registers it with its
 * container on attach.
 */
#include "KTRangeContainerSequence.h"

#include "KTMidiRangeContainer.h"

std::shared_ptr<KTRangeContainerSequence> KTRangeContainerSequence::sequenceWithRangeContainer(
    const std::shared_ptr<KTMidiRangeContainer>& rangeContainer, const std::shared_ptr<KTMidiRangeContainer>& previousRC)
{
    return makeForContainer<KTRangeContainerSequence>(rangeContainer, previousRC);
}

void KTRangeContainerSequence::attach(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                                      const std::shared_ptr<KTMidiRangeContainer>& previousRC)
{
    setRangeContainer(rangeContainer);
    // shared_from_this() needs this object already owned by a shared_ptr. A null container skips
    // registration, but the previous container is still set.
    if (rangeContainer)
        rangeContainer->addSequence(std::static_pointer_cast<KTRangeContainerSequence>(shared_from_this()));
    setPreviousRangeContainer(previousRC);
}

void KTRangeContainerSequence::defaultTick() {}
