#include "KTRangeContainerSequence.h"

#include "KTMidiRangeContainer.h"

std::shared_ptr<KTRangeContainerSequence> KTRangeContainerSequence::sequenceWithRangeContainer(
    const std::shared_ptr<KTMidiRangeContainer>& rangeContainer, const std::shared_ptr<KTMidiRangeContainer>& previousRC)
{
    auto sequence = std::make_shared<KTRangeContainerSequence>();
    attach(sequence, rangeContainer, previousRC);
    return sequence;
}

void KTRangeContainerSequence::attach(const std::shared_ptr<KTRangeContainerSequence>& sequence,
                                      const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                                      const std::shared_ptr<KTMidiRangeContainer>& previousRC)
{
    sequence->setRangeContainer(rangeContainer);
    if (rangeContainer)
        rangeContainer->addSequence(sequence);
    sequence->setPreviousRangeContainer(previousRC);
}

std::shared_ptr<KTMidiRangeContainer> KTRangeContainerSequence::rangeContainer() const
{
    const auto held = lock();
    return rangeContainer_.lock();
}

void KTRangeContainerSequence::setRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer)
{
    const auto held = lock();
    rangeContainer_ = rangeContainer;
}

std::shared_ptr<KTMidiRangeContainer> KTRangeContainerSequence::previousRangeContainer() const
{
    const auto held = lock();
    return previousRangeContainer_.lock();
}

void KTRangeContainerSequence::setPreviousRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer)
{
    const auto held = lock();
    previousRangeContainer_ = rangeContainer;
}

void KTRangeContainerSequence::defaultTick() {}
