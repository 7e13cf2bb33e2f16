/*
 * Keeps the tempo-change registrations as a list of shared containers under one mutex. A
 * registration change never edits a listed container: it copies it, changes the copy and swaps the
 * copy in with replace, so a list handed out by all or live keeps seeing its containers as they
 * were. find and replace expect the caller to hold the mutex.
 */
#include "KTMIDIClockRegistrations.h"

QList<KTMIDIClockRegistrations::Container> KTMIDIClockRegistrations::all() const
{
    std::lock_guard lock(mutex_);
    return containers_;
}

KTMIDIClockRegistrations::Container KTMIDIClockRegistrations::find(const std::shared_ptr<void>& registrar) const
{
    for (const auto& container : containers_) {
        const std::shared_ptr<void> observer = container->observer();
        // An expired observer locks to null and never matches, and neither does a null registrar.
        if (observer && observer == registrar)
            return container;
    }
    return nullptr;
}

void KTMIDIClockRegistrations::replace(const Container& current, const Container& changed)
{
    const qsizetype index = containers_.indexOf(current);
    if (index >= 0)
        containers_[index] = changed;
}

void KTMIDIClockRegistrations::registerForQNChanges(const std::shared_ptr<void>& registrar,
                                                    KTTempoChangeObservationContainer::QuantiomChangeBlock QNBlock)
{
    std::lock_guard lock(mutex_);
    if (const auto existing = find(registrar)) {
        // A registrar that already has a quarter-note callback keeps it, and the new one is
        // dropped.
        if (existing->midiQuantiomChangeBlock())
            return;
        auto changed = std::make_shared<KTTempoChangeObservationContainer>(*existing);
        changed->setMidiQuantiomChangeBlock(std::move(QNBlock));
        replace(existing, changed);
        return;
    }
    auto container = std::make_shared<KTTempoChangeObservationContainer>();
    container->setObserver(registrar);
    container->setMidiQuantiomChangeBlock(std::move(QNBlock));
    containers_.append(std::move(container));
}

void KTMIDIClockRegistrations::registerForTempoChanges(const std::shared_ptr<void>& registrar,
                                                       KTTempoChangeObservationContainer::StartStopBlock startStopBlock,
                                                       KTTempoChangeObservationContainer::PositionChangeBlock positionChangeBlock,
                                                       KTTempoChangeObservationContainer::TempoChangeBlock tempoBlock)
{
    std::lock_guard lock(mutex_);
    const auto existing = find(registrar);
    // Unlike registerForQNChanges, this replaces all three callbacks each time, while the copy
    // keeps any quarter-note callback the registrar had.
    auto container = existing ? std::make_shared<KTTempoChangeObservationContainer>(*existing)
                              : std::make_shared<KTTempoChangeObservationContainer>();
    container->setObserver(registrar);
    container->setMidiStartStopBlock(std::move(startStopBlock));
    container->setMidiPositionChangeBlock(std::move(positionChangeBlock));
    container->setMidiTempoChangeBlock(std::move(tempoBlock));
    if (existing)
        replace(existing, container);
    else
        containers_.append(std::move(container));
}

void KTMIDIClockRegistrations::removeRegistration(const std::shared_ptr<void>& registrar)
{
    std::lock_guard lock(mutex_);
    if (const auto existing = find(registrar))
        containers_.removeOne(existing);
}

QList<KTMIDIClockRegistrations::Container> KTMIDIClockRegistrations::live()
{
    std::lock_guard lock(mutex_);
    // Registrations whose observer has gone are pruned here, under the lock, before the list is
    // copied for a notification pass.
    containers_.removeIf([](const auto& container) { return !container->observer(); });
    return containers_;
}
