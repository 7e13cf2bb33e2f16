/*
 * Builds arpeggio steps from the pressed notes. Every shape setter passes through writeShape,
 * which regenerates the steps and restores the old field value when generateSteps refuses the
 * result for passing KTInputLimits::kMaxArpeggioSteps. generateSteps takes an order from
 * stepsOfStyle, which is built on ascendingSteps, lets applyPlayingStyle interleave pedal notes,
 * and then wraps the steps in a new looping KTMIDISequence. The timing setters only change the
 * steps already built.
 */
#include "KTArpeggio.h"

#include "KTInputLimits.h"
#include "KTLog.h"
#include "KTMIDISequence.h"
#include "KTStep.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Steps = QList<std::shared_ptr<KTStep>>;

// Takes the list by value and reverses only the order; the step objects stay shared.
Steps reversed(Steps steps)
{
    std::reverse(steps.begin(), steps.end());
    return steps;
}

quint8 noteOf(const std::shared_ptr<KTStep>& step)
{
    return step->ccNumberOrNote().value;
}

}  // namespace

KTArpeggio::KTArpeggio(KTArpeggioStyle style) : style_(style) {}

KTArpeggio::~KTArpeggio() = default;

// Each setter already regenerates the steps, and the final call builds them once more. With the
// random style this means a fresh shuffle.
void KTArpeggio::setSequenceWithStyle(KTArpeggioStyle style, KTArpeggioPlayingStyle playingStyle)
{
    setStyle(style);
    setPlayingStyle(playingStyle);
    generateSteps();
}

// The old position is copied only when it lies inside the new sequence. For example, old position
// 5 with a new length of 4 is not copied.
void KTArpeggio::setSequence(const std::shared_ptr<KTMIDISequence>& sequence)
{
    const auto old = sequence_;
    sequence_ = sequence;
    if (old && sequence && old->position() < sequence->length())
        sequence->setPosition(old->position());
}

// The field is written first because generateSteps reads the members. On refusal, steps_ and the
// sequence are still the old ones, so restoring the field brings the state back into agreement.
template <class T>
void KTArpeggio::writeShape(T& field, const T& value)
{
    // A value whose steps would pass the budget is not kept: the field goes with the steps held.
    T old = std::exchange(field, value);
    if (!generateSteps())
        field = std::move(old);
}

void KTArpeggio::setStyle(KTArpeggioStyle style)
{
    writeShape(style_, style);
}

void KTArpeggio::setPlayingStyle(KTArpeggioPlayingStyle playingStyle)
{
    writeShape(playingStyle_, playingStyle);
}

void KTArpeggio::setNumberOfPinkyNotes(qint64 numberOfPinkyNotes)
{
    writeShape(numberOfPinkyNotes_, numberOfPinkyNotes);
}

void KTArpeggio::setOctaves(qint64 octaves)
{
    writeShape(octaves_, octaves);
}

// Step i starts at i × startTimeNote. For example, 24 gives 0, 24, 48 and so on.
void KTArpeggio::setStartTimeNote(KTMIDINoteLength startTimeNote)
{
    startTimeNote_ = startTimeNote;
    for (qsizetype i = 0; i < steps_.size(); ++i)
        steps_.at(i)->setStartQN(static_cast<quint64>(i) * startTimeNote);
}

// Steps get the byte duration, which is derived from length_ only in
// setNoteDurationInPercentageFromLength. Set the length before the percentage so the duration
// follows the new length.
void KTArpeggio::setLength(KTMIDINoteLength length)
{
    length_ = length;
    for (const auto& step : steps_)
        step->setLength(static_cast<KTMIDINoteLength>(noteDurationInMIDIQN_));
}

void KTArpeggio::setNoteDurationInPercentageFromLength(double percentage)
{
    noteDurationInPercentageFromLength_ = percentage;
    // With length 96, a percentage of 0.5 gives 48 ticks, 0.001 rounds to 0 and becomes 1, and 4.0
    // gives 384, cut to 255. A non-finite result keeps the old duration, although the percentage
    // field is already stored.
    const double ticks = std::round(static_cast<double>(length_) * percentage);
    if (!std::isfinite(ticks))
        return;
    // A step length is one byte; at least one tick, so a note always sounds.
    noteDurationInMIDIQN_ = static_cast<quint8>(std::clamp(ticks, 1.0, 255.0));
}

void KTArpeggio::setPressedNotes(const QList<KTCCOrNote>& notes)
{
    writeShape(pressedNotes_, notes);
}

// Returns false, with steps_ and the sequence untouched, when the budget would be passed. With no
// pressed notes it installs an empty step list and a sequence of length 0.
bool KTArpeggio::generateSteps()
{
    Steps steps;
    if (!pressedNotes_.isEmpty()) {
        // The count is checked before any step is built, so an oversized order is never allocated.
        if (orderStepCount() > KTInputLimits::kMaxArpeggioSteps)
            return refuseSteps();
        steps = stepsOfStyle();
    }
    if (!applyPlayingStyle(steps))
        return refuseSteps();
    steps_ = steps;

    // The sequence loops over exactly the arpeggio's steps. It is complete before it replaces the
    // old one, so the old position carries over only when it lies within the new steps.
    auto sequence = std::make_shared<KTMIDISequence>();
    sequence->setPlayTickLength(length_);
    sequence->setSteps(steps_);
    sequence->setLength(static_cast<quint64>(steps_.size()));
    setSequence(sequence);
    return true;
}

// An upper bound on the steps the order will produce. For example, 3 notes over 2 octaves give 6
// ascending steps: 12 for the four two-pass styles, kRandomPasses × 6 for random. Zero or negative
// octaves give 0, since ascendingSteps then builds nothing.
quint64 KTArpeggio::orderStepCount() const
{
    if (octaves_ <= 0)
        return 0;
    // Each factor is checked on its own first, so the product cannot wrap.
    const auto budget = static_cast<qint64>(KTInputLimits::kMaxArpeggioSteps);
    if (octaves_ > budget || pressedNotes_.size() > budget)
        return KTInputLimits::kMaxArpeggioSteps + 1;
    const quint64 ascending = static_cast<quint64>(octaves_) * static_cast<quint64>(pressedNotes_.size());
    switch (style_) {
    case KTArpeggioStyle::upDown:
    case KTArpeggioStyle::downUp:
    case KTArpeggioStyle::upThenDown:
    case KTArpeggioStyle::downThenUp:
        // upDown and downUp drop up to two steps, so 2 × ascending is a bound rather than an exact
        // count.
        return 2 * ascending;
    case KTArpeggioStyle::random:
        return kRandomPasses * ascending;
    case KTArpeggioStyle::up:
    case KTArpeggioStyle::down:
    case KTArpeggioStyle::converge:
    case KTArpeggioStyle::diverge:
        break;
    }
    return ascending;
}

// Always returns false, so callers can return it directly. It logs the values that were tried,
// which writeShape has already written, and the count of the steps that are kept.
bool KTArpeggio::refuseSteps() const
{
    qCWarning(lcSequencer).noquote()
        << QStringLiteral("refused an arpeggio of more than %1 steps (%2 notes, %3 octaves, order %4, pedal style %5, "
                          "%6 pedal notes); it keeps its %7 steps")
               .arg(KTInputLimits::kMaxArpeggioSteps)
               .arg(pressedNotes_.size())
               .arg(octaves_)
               .arg(static_cast<int>(style_))
               .arg(static_cast<int>(playingStyle_))
               .arg(numberOfPinkyNotes_)
               .arg(steps_.size());
    return false;
}

QList<std::shared_ptr<KTStep>> KTArpeggio::stepsOfStyle() const
{
    switch (style_) {
    case KTArpeggioStyle::up:
        return ascendingSteps();
    case KTArpeggioStyle::down:
        return reversed(ascendingSteps());
    case KTArpeggioStyle::upDown:
        return upDownSteps(true);
    case KTArpeggioStyle::downUp:
        return upDownSteps(false);
    case KTArpeggioStyle::upThenDown:
        return ascendingSteps() + reversed(ascendingSteps());
    case KTArpeggioStyle::downThenUp:
        return reversed(ascendingSteps()) + ascendingSteps();
    case KTArpeggioStyle::converge:
        return convergingSteps();
    case KTArpeggioStyle::diverge:
        return reversed(convergingSteps());
    // kRandomPasses independent shuffles of the ascending order, each built from fresh step
    // objects, placed one after another.
    case KTArpeggioStyle::random: {
        Steps steps;
        for (int pass = 0; pass < kRandomPasses; ++pass) {
            Steps shuffled = ascendingSteps();
            std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
            steps += shuffled;
        }
        return steps;
    }
    }
    return {};
}

// thumb takes the count lowest notes, pinky the count highest, and middle the single middle note
// whatever the count. For example, steps 60 64 67 72 with thumb and a count of 1 have pedal 60
// removed and put before each remaining step, giving 60 64 60 67 60 72.
bool KTArpeggio::applyPlayingStyle(QList<std::shared_ptr<KTStep>>& steps) const
{
    if (steps.isEmpty() || playingStyle_ == KTArpeggioPlayingStyle::none)
        return true;
    Steps sorted = steps;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return noteOf(a) < noteOf(b); });
    QList<KTCCOrNote> notes;
    notes.reserve(sorted.size());
    for (const auto& step : sorted)
        notes.append(step->ccNumberOrNote());
    // A count of 0 gives thumb and pinky no pedals, so the steps stay as they are.
    const qsizetype count = std::clamp<qint64>(numberOfPinkyNotes_, 0, notes.size());

    QList<KTCCOrNote> pedals;
    switch (playingStyle_) {
    case KTArpeggioPlayingStyle::none:
        return true;
    case KTArpeggioPlayingStyle::thumb:
        pedals = notes.first(count);
        break;
    case KTArpeggioPlayingStyle::middle:
        // Lower middle for an even size: with 4 notes this is index 1.
        pedals = {notes.at((notes.size() - 1) / 2)};
        break;
    case KTArpeggioPlayingStyle::pinky:
        std::reverse(notes.begin(), notes.end());
        pedals = notes.first(count);
        break;
    }
    if (pedals.isEmpty())
        return true;

    // Every step holding a pedal's note value is removed, including copies in other octaves that
    // share that value.
    for (const KTCCOrNote& pedal : pedals)
        steps.removeIf([&pedal](const auto& step) { return noteOf(step) == pedal.value; });
    // Each count is within the budget here, so the product cannot wrap.
    const quint64 playedCount = static_cast<quint64>(steps.size()) * static_cast<quint64>(pedals.size() + 1);
    // A refusal here makes generateSteps keep its old steps and sequence.
    if (playedCount > KTInputLimits::kMaxArpeggioSteps)
        return false;
    Steps played;
    played.reserve(static_cast<qsizetype>(playedCount));
    for (const auto& step : std::as_const(steps)) {
        for (const KTCCOrNote& pedal : pedals)
            played.append(makeStep(pedal));
        played.append(step);
    }
    steps = played;
    return true;
}

// Each call builds fresh step objects. The stable sort keeps equal note values in their pressed
// order, and the full note list repeats once per octave, shifted by note.up(octave).
QList<std::shared_ptr<KTStep>> KTArpeggio::ascendingSteps() const
{
    QList<KTCCOrNote> notes = pressedNotes_;
    std::stable_sort(notes.begin(), notes.end(), [](const KTCCOrNote& a, const KTCCOrNote& b) { return a.value < b.value; });
    Steps steps;
    for (qint64 octave = 0; octave < octaves_; ++octave) {
        for (const KTCCOrNote& note : notes)
            steps.append(makeStep(note.up(octave)));
    }
    return steps;
}

// With ascending 60 64 67, startUp builds 60 64 67, drops 67 because back starts with 67, adds 67
// 64 60, and drops the last 60. This leaves 60 64 67 64, so the loop seam does not repeat 60.
QList<std::shared_ptr<KTStep>> KTArpeggio::upDownSteps(bool startUp) const
{
    // Two passes of their own, so no step object stands twice in the list.
    Steps steps = startUp ? ascendingSteps() : reversed(ascendingSteps());
    const Steps back = startUp ? reversed(ascendingSteps()) : ascendingSteps();
    if (!steps.isEmpty() && !back.isEmpty() && noteOf(steps.constLast()) == noteOf(back.constFirst()))
        steps.removeLast();
    steps += back;
    if (!steps.isEmpty())
        steps.removeLast();
    return steps;
}

// Alternates from both ends. For five steps a0 to a4 the order is a0 a4 a1 a3 a2, and diverge
// reverses it to a2 a3 a1 a4 a0.
QList<std::shared_ptr<KTStep>> KTArpeggio::convergingSteps() const
{
    const Steps ascending = ascendingSteps();
    const qsizetype count = ascending.size();
    Steps steps;
    steps.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        steps.append(i % 2 == 0 ? ascending.at(i / 2) : ascending.at(count - 1 - i / 2));
    return steps;
}

// A new step starts at startTimeNote_ itself, not at an index multiple, and takes the current byte
// duration.
std::shared_ptr<KTStep> KTArpeggio::makeStep(KTCCOrNote note) const
{
    auto step = std::make_shared<KTStep>();
    step->setStartQN(startTimeNote_);
    step->setLength(static_cast<KTMIDINoteLength>(noteDurationInMIDIQN_));
    step->setCcNumberOrNote(note);
    return step;
}
