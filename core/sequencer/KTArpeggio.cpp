#include "KTArpeggio.h"

#include "KTMIDISequence.h"
#include "KTStep.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

using Steps = QList<std::shared_ptr<KTStep>>;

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

void KTArpeggio::setSequenceWithStyle(KTArpeggioStyle style, KTArpeggioPlayingStyle playingStyle)
{
    setStyle(style);
    setPlayingStyle(playingStyle);
    generateSteps();
}

void KTArpeggio::setSequence(const std::shared_ptr<KTMIDISequence>& sequence)
{
    const auto old = sequence_;
    sequence_ = sequence;
    if (old && sequence && old->position() < sequence->length())
        sequence->setPosition(old->position());
}

void KTArpeggio::setStyle(KTArpeggioStyle style)
{
    style_ = style;
    generateSteps();
}

void KTArpeggio::setPlayingStyle(KTArpeggioPlayingStyle playingStyle)
{
    playingStyle_ = playingStyle;
    generateSteps();
}

void KTArpeggio::setNumberOfPinkyNotes(qint64 numberOfPinkyNotes)
{
    numberOfPinkyNotes_ = numberOfPinkyNotes;
    generateSteps();
}

void KTArpeggio::setOctaves(qint64 octaves)
{
    octaves_ = octaves;
    generateSteps();
}

void KTArpeggio::setStartTimeNote(KTMIDINoteLength startTimeNote)
{
    startTimeNote_ = startTimeNote;
    for (qsizetype i = 0; i < steps_.size(); ++i)
        steps_.at(i)->setStartQN(static_cast<quint64>(i) * startTimeNote);
}

void KTArpeggio::setLength(KTMIDINoteLength length)
{
    length_ = length;
    for (const auto& step : steps_)
        step->setLength(static_cast<KTMIDINoteLength>(noteDurationInMIDIQN_));
}

void KTArpeggio::setNoteDurationInPercentageFromLength(double percentage)
{
    noteDurationInPercentageFromLength_ = percentage;
    const double ticks = std::round(static_cast<double>(length_) * percentage);
    if (!std::isfinite(ticks))
        return;
    // A step length is one byte; at least one tick, so a note always sounds.
    noteDurationInMIDIQN_ = static_cast<quint8>(std::clamp(ticks, 1.0, 255.0));
}

void KTArpeggio::setPressedNotes(const QList<KTCCOrNote>& notes)
{
    pressedNotes_ = notes;
    generateSteps();
}

void KTArpeggio::generateSteps()
{
    steps_.clear();
    if (!pressedNotes_.isEmpty())
        steps_ = stepsOfStyle();
    applyPlayingStyle();

    // The sequence loops over exactly the arpeggio's steps. It is complete before it replaces the
    // old one, so the old position carries over only when it lies within the new steps.
    auto sequence = std::make_shared<KTMIDISequence>();
    sequence->setPlayTickLength(length_);
    sequence->setSteps(steps_);
    sequence->setLength(static_cast<quint64>(steps_.size()));
    setSequence(sequence);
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

void KTArpeggio::applyPlayingStyle()
{
    if (steps_.isEmpty() || playingStyle_ == KTArpeggioPlayingStyle::none)
        return;
    Steps sorted = steps_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return noteOf(a) < noteOf(b); });
    QList<KTCCOrNote> notes;
    notes.reserve(sorted.size());
    for (const auto& step : sorted)
        notes.append(step->ccNumberOrNote());
    const qsizetype count = std::clamp<qint64>(numberOfPinkyNotes_, 0, notes.size());

    QList<KTCCOrNote> pedals;
    switch (playingStyle_) {
    case KTArpeggioPlayingStyle::none:
        return;
    case KTArpeggioPlayingStyle::thumb:
        pedals = notes.first(count);
        break;
    case KTArpeggioPlayingStyle::middle:
        pedals = {notes.at((notes.size() - 1) / 2)};
        break;
    case KTArpeggioPlayingStyle::pinky:
        std::reverse(notes.begin(), notes.end());
        pedals = notes.first(count);
        break;
    }
    if (pedals.isEmpty())
        return;

    for (const KTCCOrNote& pedal : pedals)
        steps_.removeIf([&pedal](const auto& step) { return noteOf(step) == pedal.value; });
    Steps played;
    played.reserve(steps_.size() * (pedals.size() + 1));
    for (const auto& step : std::as_const(steps_)) {
        for (const KTCCOrNote& pedal : pedals)
            played.append(makeStep(pedal));
        played.append(step);
    }
    steps_ = played;
}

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

std::shared_ptr<KTStep> KTArpeggio::makeStep(KTCCOrNote note) const
{
    auto step = std::make_shared<KTStep>();
    step->setStartQN(startTimeNote_);
    step->setLength(static_cast<KTMIDINoteLength>(noteDurationInMIDIQN_));
    step->setCcNumberOrNote(note);
    return step;
}
