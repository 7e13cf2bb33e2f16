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
    std::shared_ptr<KTMidiRangeContainer> rangeContainer() const { return locked(rangeContainer_).lock(); }
    void setRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer)
    {
        setLocked(rangeContainer_, rangeContainer);
    }
    std::shared_ptr<KTMidiRangeContainer> previousRangeContainer() const { return locked(previousRangeContainer_).lock(); }
    void setPreviousRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer)
    {
        setLocked(previousRangeContainer_, rangeContainer);
    }

    virtual void defaultTick();

protected:
    // What every factory does first: a new sequence of its own class, bound to the container and
    // listed by it.
    template <class T>
    static std::shared_ptr<T> makeForContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                                               const std::shared_ptr<KTMidiRangeContainer>& previousRC)
    {
        auto sequence = std::make_shared<T>();
        sequence->attach(rangeContainer, previousRC);
        return sequence;
    }

private:
    void attach(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                const std::shared_ptr<KTMidiRangeContainer>& previousRC);

    std::weak_ptr<KTMidiRangeContainer> rangeContainer_;
    std::weak_ptr<KTMidiRangeContainer> previousRangeContainer_;
};
