#pragma once
// One step of a sequence: where it starts and how long it lasts (in clock ticks, 24 to the
// quarter note), the controller or note it plays with its channel, the value paired with it, and
// a shape. The sequence that adopts a step installs changeBlock to hear of value changes.
//
// Dictionary form: "length", "ccNumberOrNote" (the number only), "value" and "startQN". The
// channel and the shape are not written: a step read back is on channel 1 and, unless its
// dictionary came with a "shape", shape0. Main thread, like the rest of the sequencer.

#include "KTCCOrNote.h"
#include "KTMIDINoteLength.h"
#include "KTSequencerStepShape.h"
#include "KTSerializeable.h"

#include <QVariantMap>

#include <functional>

class KTStep : public KTSerializeable {
public:
    // Called with the step and {"value": new value} after every value change.
    using ChangeBlock = std::function<void(KTStep& step, const QVariantMap& change)>;

    KTStep() = default;
    KTStep(const KTStep&) = delete;
    KTStep& operator=(const KTStep&) = delete;

    QVariantMap dictionary() const override;
    void initFromDictionary(const QVariantMap& dictionary) override;
    using KTSerializeable::copyValuesFromDictionary;
    // Reads "length", "value", "shape", "ccNumberOrNote" and "startQN", in that order; an absent
    // or unusable key takes its reading default (ccNumberOrNote {20, 1}). The value goes through
    // setValue(), so a present changeBlock hears of it. excludeValues and forceNewID are unused.
    void copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues,
                                  bool forceNewID) override;

    const ChangeBlock& changeBlock() const { return changeBlock_; }
    void setChangeBlock(ChangeBlock block) { changeBlock_ = std::move(block); }
    KTMIDINoteLength length() const { return length_; }
    void setLength(KTMIDINoteLength length) { length_ = length; }
    KTCCOrNote ccNumberOrNote() const { return ccNumberOrNote_; }
    void setCcNumberOrNote(KTCCOrNote ccNumberOrNote) { ccNumberOrNote_ = ccNumberOrNote; }
    quint8 value() const { return value_; }
    // Stores the value, then tells changeBlock.
    void setValue(quint8 value);
    quint64 startQN() const { return startQN_; }
    void setStartQN(quint64 startQN) { startQN_ = startQN; }
    KTSequencerStepShape shape() const { return shape_; }
    void setShape(KTSequencerStepShape shape) { shape_ = shape; }

    // The number that goes out in the message: the controller or note of ccNumberOrNote.
    quint8 messageNoteValue() const { return ccNumberOrNote_.value; }

private:
    ChangeBlock changeBlock_;
    KTMIDINoteLength length_ = KTMIDINoteLength16th;
    KTCCOrNote ccNumberOrNote_;
    quint8 value_ = 0;
    quint64 startQN_ = 0;
    KTSequencerStepShape shape_ = KTSequencerStepShape::shape0;
};
