#pragma once
// A step sequence bound to the range container (a controller or note on a channel) its steps
// drive, with a colour. It exists in its dictionary form and in what is read from it:
// "rangeContainer", "stepSequence" and "color". Made only from a dictionary; reading replaces
// both members with new objects, so what a caller held from an earlier read stays as it was.
// Main thread only.

#include "KTColor.h"
#include "KTSerializeable.h"

#include <memory>

class KTMIDISequence;
class KTMidiRangeContainer;

class KTMatrixSequence : public KTSerializeable {
public:
    static std::shared_ptr<KTMatrixSequence> fromDictionary(const QVariantMap& dictionary);
    ~KTMatrixSequence() override;

    // Leaves a key out for a member a caller set to null.
    QVariantMap dictionary() const override;
    void initFromDictionary(const QVariantMap& dictionary) override;
    using KTSerializeable::copyValuesFromDictionary;
    // An absent or unusable key gives a new default member: a control change container on channel
    // 0, controller 20, no range values; a sequence of 64 fresh steps; red. excludeValues and
    // forceNewID are unused (the step sequence always gets a new identifier).
    void copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues,
                                  bool forceNewID) override;

    const std::shared_ptr<KTMidiRangeContainer>& rangeContainer() const { return rangeContainer_; }
    void setRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& container) { rangeContainer_ = container; }
    const std::shared_ptr<KTMIDISequence>& stepSequence() const { return stepSequence_; }
    void setStepSequence(const std::shared_ptr<KTMIDISequence>& sequence) { stepSequence_ = sequence; }
    const KTColor& color() const { return color_; }
    void setColor(const KTColor& color) { color_ = color; }

private:
    KTMatrixSequence() = default;

    std::shared_ptr<KTMidiRangeContainer> rangeContainer_;
    std::shared_ptr<KTMIDISequence> stepSequence_;
    KTColor color_ = KTColor::redColor();
};
