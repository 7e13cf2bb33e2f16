#pragma once
// An arpeggio: held notes turned into a step sequence. From the pressed notes, a note order, an
// octave count and a pedal-note style it builds a list of steps and wraps them in a new sequence
// that a player can run.
//
// Writing a field that shapes the notes (style, playingStyle, numberOfPinkyNotes, octaves,
// pressedNotes) builds everything again: new steps, a new sequence, whose position carries over
// from the old one when it still lies within the new length. The timing fields (startTimeNote,
// length, noteDurationInPercentageFromLength) change the current steps in place instead.
//
// The steps in steps() are the very objects the sequence holds. Generated steps play on channel 1.
// A build of more than KTInputLimits::kMaxArpeggioSteps steps is refused with a log line: the
// steps and sequence held stay, and so does the field whose write asked for it.
// Used on one thread (the caller's); everything runs inside the writing call.

#include "KTArpeggioPlayingStyle.h"
#include "KTArpeggioStyle.h"
#include "KTCCOrNote.h"
#include "KTMIDINoteLength.h"
#include "VelmoraCoreMacExport.h"

#include <QList>

#include <memory>
#include <utility>

class KTMIDISequence;
class KTStep;

class VELMORA_EXPORT KTArpeggio {
public:
    // Passes of the random order: enough that a sequence plays a while before it repeats.
    static constexpr int kRandomPasses = 100;

    // No steps and no sequence until the first write that builds them, which then uses this style.
    explicit KTArpeggio(KTArpeggioStyle style);
    ~KTArpeggio();
    KTArpeggio(const KTArpeggio&) = delete;
    KTArpeggio& operator=(const KTArpeggio&) = delete;

    // Writes the style and the playing style, then builds once more; the last build is the one
    // that stays (which matters only for the random order).
    void setSequenceWithStyle(KTArpeggioStyle style, KTArpeggioPlayingStyle playingStyle);

    const std::shared_ptr<KTMIDISequence>& sequence() const { return sequence_; }
    // Carries the old sequence's position over when it lies below the new one's length.
    void setSequence(const std::shared_ptr<KTMIDISequence>& sequence);
    KTArpeggioStyle style() const { return style_; }
    void setStyle(KTArpeggioStyle style);
    KTArpeggioPlayingStyle playingStyle() const { return playingStyle_; }
    void setPlayingStyle(KTArpeggioPlayingStyle playingStyle);
    // How many pedal notes thumb and pinky use; 0 or less uses none.
    qint64 numberOfPinkyNotes() const { return numberOfPinkyNotes_; }
    void setNumberOfPinkyNotes(qint64 numberOfPinkyNotes);
    const QList<std::shared_ptr<KTStep>>& steps() const { return steps_; }
    // Stores the list only.
    void setSteps(const QList<std::shared_ptr<KTStep>>& steps) { steps_ = steps; }
    // 0 or less gives no steps.
    qint64 octaves() const { return octaves_; }
    void setOctaves(qint64 octaves);
    // Kept for callers.
    qint64 currentStepIndex() const { return currentStepIndex_; }
    void setCurrentStepIndex(qint64 index) { currentStepIndex_ = index; }
    KTMIDINoteLength startTimeNote() const { return startTimeNote_; }
    // Step i then starts at i x startTimeNote.
    void setStartTimeNote(KTMIDINoteLength startTimeNote);
    // The next build's step time (the sequence's playTickLength). Every current step takes
    // noteDurationInMIDIQN as its length at once.
    KTMIDINoteLength length() const { return length_; }
    void setLength(KTMIDINoteLength length);
    quint8 noteDurationInMIDIQN() const { return noteDurationInMIDIQN_; }
    void setNoteDurationInMIDIQN(quint8 ticks) { noteDurationInMIDIQN_ = ticks; }
    double noteDurationInPercentageFromLength() const { return noteDurationInPercentageFromLength_; }
    // noteDurationInMIDIQN becomes length x percentage rounded, at least 1 and at most 255; a
    // percentage that is not a finite number leaves it as it was. The steps are not touched.
    void setNoteDurationInPercentageFromLength(double percentage);
    const QList<KTCCOrNote>& pressedNotes() const { return pressedNotes_; }
    // In any order; channels are not carried into the steps.
    void setPressedNotes(const QList<KTCCOrNote>& notes);

    // Stored for callers; the arpeggio does not use them yet.
    double randomizeOctaveProbability() const { return randomizeOctaveProbability_; }
    void setRandomizeOctaveProbability(double probability) { randomizeOctaveProbability_ = probability; }
    KTMIDINoteLength randomizeOctaveFrequency() const { return randomizeOctaveFrequency_; }
    void setRandomizeOctaveFrequency(KTMIDINoteLength frequency) { randomizeOctaveFrequency_ = frequency; }
    std::pair<double, double> randomizeOctaveRange() const { return randomizeOctaveRange_; }
    void setRandomizeOctaveRange(std::pair<double, double> range) { randomizeOctaveRange_ = range; }
    double randomizeStyleProbability() const { return randomizeStyleProbability_; }
    void setRandomizeStyleProbability(double probability) { randomizeStyleProbability_ = probability; }
    KTMIDINoteLength randomizeStyleFrequency() const { return randomizeStyleFrequency_; }
    void setRandomizeStyleFrequency(KTMIDINoteLength frequency) { randomizeStyleFrequency_ = frequency; }
    std::pair<double, double> randomizeStyleRange() const { return randomizeStyleRange_; }
    void setRandomizeStyleRange(std::pair<double, double> range) { randomizeStyleRange_ = range; }

    // Builds the steps of the current order and playing style and a new sequence around them.
    // False when they would pass the budget; the steps and sequence held then stay.
    bool generateSteps();

private:
    template <class T>
    void writeShape(T& field, const T& value);
    // The steps the current order builds before pedal notes; past the budget, at least budget + 1.
    quint64 orderStepCount() const;
    bool refuseSteps() const;
    QList<std::shared_ptr<KTStep>> stepsOfStyle() const;
    // False when the pedal notes would take the steps past the budget.
    bool applyPlayingStyle(QList<std::shared_ptr<KTStep>>& steps) const;
    // Every pressed note (ascending; equal notes keep their order) in every octave: new steps.
    QList<std::shared_ptr<KTStep>> ascendingSteps() const;
    QList<std::shared_ptr<KTStep>> upDownSteps(bool startUp) const;
    QList<std::shared_ptr<KTStep>> convergingSteps() const;
    std::shared_ptr<KTStep> makeStep(KTCCOrNote note) const;

    std::shared_ptr<KTMIDISequence> sequence_;
    KTArpeggioStyle style_ = KTArpeggioStyle::up;
    KTArpeggioPlayingStyle playingStyle_ = KTArpeggioPlayingStyle::none;
    qint64 numberOfPinkyNotes_ = 1;
    QList<std::shared_ptr<KTStep>> steps_;
    qint64 octaves_ = 1;
    qint64 currentStepIndex_ = 0;
    KTMIDINoteLength startTimeNote_ = KTMIDINoteLength16th;
    KTMIDINoteLength length_ = KTMIDINoteLength16th;
    quint8 noteDurationInMIDIQN_ = KTMIDINoteLength16th;
    double noteDurationInPercentageFromLength_ = 1.0;
    QList<KTCCOrNote> pressedNotes_;
    double randomizeOctaveProbability_ = 0.0;
    KTMIDINoteLength randomizeOctaveFrequency_ = KTMIDINoteLengthWhole;
    std::pair<double, double> randomizeOctaveRange_{0.0, 0.0};
    double randomizeStyleProbability_ = 0.0;
    KTMIDINoteLength randomizeStyleFrequency_ = KTMIDINoteLengthWhole;
    std::pair<double, double> randomizeStyleRange_{0.0, 0.0};
};
