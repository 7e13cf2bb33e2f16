#pragma once
// The MIDI manager's registrations for an incoming MIDI clock: one per registrar, held weakly,
// kept in registration order. Registrations come from any thread; a notification pass runs on the
// MIDI receive thread (the main thread) over a copy taken under the lock, so a callback may
// register or remove registrations while it runs.

#include "KTTempoChangeObservationContainer.h"

#include <QList>

#include <memory>
#include <mutex>

class KTMIDIClockRegistrations {
public:
    using Container = std::shared_ptr<KTTempoChangeObservationContainer>;

    // As KTMIDIManager::registerForQNChanges, registerForTempoChanges and
    // removeRegistrationForTempoChanges describe them.
    void registerForQNChanges(const std::shared_ptr<void>& registrar,
                              KTTempoChangeObservationContainer::QuantiomChangeBlock QNBlock);
    void registerForTempoChanges(const std::shared_ptr<void>& registrar,
                                 KTTempoChangeObservationContainer::StartStopBlock startStopBlock,
                                 KTTempoChangeObservationContainer::PositionChangeBlock positionChangeBlock,
                                 KTTempoChangeObservationContainer::TempoChangeBlock tempoBlock);
    void removeRegistration(const std::shared_ptr<void>& registrar);

    // The registrations now held.
    QList<Container> all() const;

    // Calls one callback of every live registration that has it; dead registrations are taken out
    // first. The registrar is held while its callback runs, so it cannot go away in the middle of it.
    template <class Block, class... Args>
    void call(const Block& (KTTempoChangeObservationContainer::*block)() const, const Args&... args)
    {
        for (const Container& container : live()) {
            const std::shared_ptr<void> observer = container->observer();
            const Block& callback = (container.get()->*block)();
            if (observer && callback)
                callback(args...);
        }
    }

private:
    QList<Container> live();
    Container find(const std::shared_ptr<void>& registrar) const;
    // Puts changed in current's place (registrations never change a listed container).
    void replace(const Container& current, const Container& changed);

    mutable std::mutex mutex_;
    QList<Container> containers_;
};
