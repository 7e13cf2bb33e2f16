#pragma once
// A step sequence: steps played in a loop, one every playTickLength clock ticks, with an identity,
// a colour, running/muted/looping flags and the index of the step being played (position, which
// the sequence player sets from clock ticks).
//
// It tells one owner of changes through sequenceChangeBlock, synchronously, with small
// dictionaries: {"Length": n} when length is set, {"Speed": n} when noteLength is set, and
// {"Steps": [{"StepIndex": i, "Change": {...}}, ...]} when a step's value changes or every step
// gets a new note. Any number of observers hear of every position change; they are held weakly.
//
// Dictionary form: "UUID", "playTickLength", "color", "length", "noteLength" and "steps" (the
// steps' own dictionaries). Reading always leaves exactly length steps: a step list of another
// size is replaced by fresh ones. The flags, position and current step are not part of it.
//
// Main thread only; no lock.

#include "KTColor.h"
#include "KTMIDINoteLength.h"
#include "KTSequenceChangeOservationContainer.h"
#include "KTSerializeable.h"
#include "KTStep.h"

#include <QList>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>

class KTMIDISequence : public KTSerializeable {
public:
    using SequenceChangeBlock = std::function<void(KTMIDISequence& sequence, const QVariantMap& change)>;
    using StepChangeBlock = KTStep::ChangeBlock;

    static constexpr quint64 kDefaultLength = 64;
    // What "length" reads as when a dictionary has none.
    static constexpr quint64 kDefaultReadLength = 16;
    static constexpr const char* kDefaultColor = "B62F33";

    // 64 fresh steps, step i starting at i x playTickLength and lasting playTickLength.
    KTMIDISequence();
    ~KTMIDISequence() override;
    KTMIDISequence(const KTMIDISequence&) = delete;
    KTMIDISequence& operator=(const KTMIDISequence&) = delete;

    QVariantMap dictionary() const override;
    // On a new sequence: reads the dictionary with a new identifier forced.
    void initFromDictionary(const QVariantMap& dictionary) override;
    using KTSerializeable::copyValuesFromDictionary;
    // Without forceNewID the identifier is taken from "UUID" when it parses. excludeValues is unused.
    void copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues,
                                  bool forceNewID) override;

    // Observers of position changes, one per registrar: a registrar already registered keeps its
    // first callback. registerForChanges() keeps step callbacks that nothing calls yet.
    void registerForPositionChange(const std::shared_ptr<void>& registrar,
                                   KTSequenceChangeOservationContainer::PositionBlock sequencePositionDidChange);
    void registerForChanges(const std::shared_ptr<void>& registrar,
                            KTSequenceChangeOservationContainer::StepBlock sequenceStepDidStart,
                            KTSequenceChangeOservationContainer::StepBlock sequenceStepDidFinish);
    // Removes the registrar's container (its first one, should there be more).
    void removeRegistrationForTempoChanges(const std::shared_ptr<void>& registrar);

    // Every step plays note n on channel 1; one "Steps" message lists them all. The steps' own
    // callbacks are not called.
    void setNoteValueToAllSteps(quint8 noteValue);

    const SequenceChangeBlock& sequenceChangeBlock() const { return sequenceChangeBlock_; }
    void setSequenceChangeBlock(SequenceChangeBlock block) { sequenceChangeBlock_ = std::move(block); }
    // Installed as the changeBlock of every step the sequence makes or reads. The default forwards
    // a step's change to sequenceChangeBlock; it holds the sequence weakly.
    const StepChangeBlock& stepChangeBlock() const { return stepChangeBlock_; }
    void setStepChangeBlock(StepChangeBlock block) { stepChangeBlock_ = std::move(block); }
    const QUuid& identifier() const { return identifier_; }
    void setIdentifier(const QUuid& identifier) { identifier_ = identifier; }
    KTMIDINoteLength playTickLength() const { return playTickLength_; }
    // Re-times the steps: step i (below length) starts at i x playTickLength and lasts
    // playTickLength. No message.
    void setPlayTickLength(KTMIDINoteLength playTickLength);
    const KTColor& color() const { return color_; }
    void setColor(const KTColor& color) { color_ = color; }
    const QList<std::shared_ptr<KTStep>>& steps() const { return steps_; }
    // Stores the list only: the steps keep whatever changeBlock they had.
    void setSteps(const QList<std::shared_ptr<KTStep>>& steps) { steps_ = steps; }
    bool isMuted() const { return isMuted_; }
    void setIsMuted(bool isMuted) { isMuted_ = isMuted; }
    bool isRunning() const { return isRunning_; }
    void setIsRunning(bool isRunning) { isRunning_ = isRunning; }
    bool isLooping() const { return isLooping_; }
    void setIsLooping(bool isLooping) { isLooping_ = isLooping; }
    quint64 position() const { return position_; }
    // Stores the position and tells every live observer; containers of gone observers are dropped.
    void setPosition(quint64 position);
    const std::shared_ptr<KTStep>& currentStep() const { return currentStep_; }
    void setCurrentStep(const std::shared_ptr<KTStep>& step) { currentStep_ = step; }
    quint64 length() const { return length_; }
    // Stores the number of steps played in a loop and sends {"Length": n}. The step list is not
    // touched, so it may hold more or fewer steps than length afterwards.
    void setLength(quint64 length);
    KTMIDINoteLength noteLength() const { return noteLength_; }
    // Sends {"Speed": n}.
    void setNoteLength(KTMIDINoteLength noteLength);
    const QList<std::shared_ptr<KTSequenceChangeOservationContainer>>& registeredUIObjects() const
    {
        return registeredUIObjects_;
    }
    void setRegisteredUIObjects(const QList<std::shared_ptr<KTSequenceChangeOservationContainer>>& containers)
    {
        registeredUIObjects_ = containers;
    }

private:
    void forwardStepChange(KTStep& step, const QVariantMap& change);
    void sendChange(const QVariantMap& change);
    void makeFreshSteps();
    void retimeSteps();
    // A new container for the registrar, appended; null when the registrar already has one.
    std::shared_ptr<KTSequenceChangeOservationContainer> containerForNewRegistrar(const std::shared_ptr<void>& registrar);

    // Points at this sequence while it lives; the step forwarding holds it weakly, so a step that
    // outlives its sequence reports to nobody.
    std::shared_ptr<KTMIDISequence*> self_;

    SequenceChangeBlock sequenceChangeBlock_;
    StepChangeBlock stepChangeBlock_;
    QUuid identifier_ = QUuid::createUuid();
    KTMIDINoteLength playTickLength_ = KTMIDINoteLength16th;
    KTColor color_ = KTColor::hx_colorWithHexString(QLatin1String(kDefaultColor));
    QList<std::shared_ptr<KTStep>> steps_;
    bool isMuted_ = false;
    bool isRunning_ = false;
    bool isLooping_ = true;
    quint64 position_ = 0;
    std::shared_ptr<KTStep> currentStep_;
    quint64 length_ = kDefaultLength;
    KTMIDINoteLength noteLength_ = KTMIDINoteLength16th;
    QList<std::shared_ptr<KTSequenceChangeOservationContainer>> registeredUIObjects_;
};
