#pragma once
// A sequence that drives one range container: the container calls these its transitions. The
// container is held weakly; the container keeps its transitions (KTMidiRangeContainer::sequences()).

#include "KTSequence.h"

class KTMidiRangeContainer;

class KTRangeContainerSequence : public KTSequence {
public:
    static std::shared_ptr<KTRangeContainerSequence> sequenceWithRangeContainer(
        const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
        const std::shared_ptr<KTMidiRangeContainer>& previousRC);

    // Read from the playback thread too; empty once the container is gone.
    std::shared_ptr<KTMidiRangeContainer> rangeContainer() const;
    void setRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer);
    std::shared_ptr<KTMidiRangeContainer> previousRangeContainer() const;
    void setPreviousRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer);

    virtual void defaultTick();

protected:
    // What every factory does with a new sequence of its own class: bind it to the container and
    // have the container list it.
    static void attach(const std::shared_ptr<KTRangeContainerSequence>& sequence,
                       const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                       const std::shared_ptr<KTMidiRangeContainer>& previousRC);

private:
    std::weak_ptr<KTMidiRangeContainer> rangeContainer_;
    std::weak_ptr<KTMidiRangeContainer> previousRangeContainer_;
};
