/*
 * Holds one axis of a controller: an ordered list of MIDI range containers, an optional
 * identifier, and the axis' current and previous positions, all written to and read from a
 * QVariantMap. A new position goes to every container, either at once or through a timed linear
 * transition when the value point at that position has a transition time. Only
 * syncPreviousRangePositionWithCurrentRangePosition() moves the previous position, and
 * rangeContainersThatShouldBeBroadcastedForPolicy() compares the two positions. The axis keeps a
 * weak, mutex-guarded link to its wrapper and passes it as the owner of every change it starts.
 */
#include "KTMidiAxisData.h"

#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTMIDILinearSequence.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "KTMidiRangeValue.h"
#include "KTPeerDictionary.h"
#include "KTSerializableUtils.h"

#include <QRandomGenerator>

#include <cmath>
#include <span>

namespace {

// Dictionary keys; renaming any of them stops stored axes from being read back.
const QString kUUID = QStringLiteral("UUID");
const QString kRangeContainers = QStringLiteral("rangeContainers");
const QString kCurrentRangePosition = QStringLiteral("currentRangePosition");
const QString kPreviousRangePosition = QStringLiteral("previousRangePosition");

}  // namespace

std::shared_ptr<KTMidiAxisData> KTMidiAxisData::axisDataFromDictionary(const QVariantMap& dictionary)
{
    return KTSerializeableFromDictionary<KTMidiAxisData>(dictionary);
}

std::shared_ptr<KTMidiAxisData> KTMidiAxisData::axisWithRangeContainers(
    const QList<std::shared_ptr<KTMidiRangeContainer>>& rangeContainers)
{
    auto axis = std::make_shared<KTMidiAxisData>();
    axis->rangeContainers_ = rangeContainers;
    return axis;
}

std::shared_ptr<KTMidiAxisData> KTMidiAxisData::axisDataWithCC(quint64 controllerNumber)
{
    return axisWithRangeContainers({KTMidiRangeContainer::containerWithChannel(
        1, controllerNumber, false,
        QList<std::shared_ptr<KTMidiRangeValue>>{KTMidiRangeValue::valueWithRangePosition(0.0, 0),
                                                 KTMidiRangeValue::valueWithRangePosition(1.0, 127)})});
}

std::shared_ptr<KTMidiAxisData> KTMidiAxisData::createAxisDataWithCC(quint64 controllerNumber)
{
    return axisDataWithCC(controllerNumber);
}

// The identifier is written only when set; both positions are always written.
QVariantMap KTMidiAxisData::dictionary() const
{
    QVariantMap dictionary;
    if (uuid_)
        dictionary.insert(kUUID, *uuid_);
    dictionary.insert(kRangeContainers, KTSerializableUtils::dictionaryArrayFromKTSeralizableArray(rangeContainers_));
    dictionary.insert(kCurrentRangePosition, currentRangePosition_);
    dictionary.insert(kPreviousRangePosition, previousRangePosition_);
    return dictionary;
}

// A missing identifier is replaced by the decimal text of a random 32-bit number, so every axis
// read here has one. Missing positions read as 0.0, and containers are rebuilt through
// KTMidiRangeContainer::midiRangeFromDictionary.
void KTMidiAxisData::initFromDictionary(const QVariantMap& dictionary)
{
    using namespace KTPeerDictionary;
    uuid_ = textForKey(dictionary, kUUID);
    if (!uuid_)
        uuid_ = QString::number(QRandomGenerator::global()->generate());
    rangeContainers_ = recordsForKey<KTMidiRangeContainer>(dictionary, kRangeContainers,
                                                           &KTMidiRangeContainer::midiRangeFromDictionary);
    currentRangePosition_ = doubleForKey(dictionary, kCurrentRangePosition).value_or(0.0);
    previousRangePosition_ = doubleForKey(dictionary, kPreviousRangePosition).value_or(0.0);
}

std::shared_ptr<KTMidiAxisData> KTMidiAxisData::copy() const
{
    return KTSerializeableCopy(*this);
}

// Compares only the container lists, element by element as shared pointers, so two axes are equal
// only when they hold the very same container objects; identifiers and positions play no part.
bool KTMidiAxisData::isEqualData(const KTMidiAxisData& other) const
{
    return rangeContainers_ == other.rangeContainers_;
}

// Returns the first container in list order whose signal type, controller number and channel all
// match, or nullptr.
std::shared_ptr<KTMidiRangeContainer> KTMidiAxisData::containerWithController(quint64 controllerNumber, quint64 channel,
                                                                              quint8 signalType) const
{
    for (const auto& container : rangeContainers_) {
        if (container->signalType() == signalType && container->controllerNumber() == controllerNumber
            && container->channel() == channel)
            return container;
    }
    return nullptr;
}

void KTMidiAxisData::addRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer)
{
    // An axis without an identifier cannot be named; its containers then name no axis.
    rangeContainer->setAxisUUIDs(uuid_ ? QStringList{*uuid_} : QStringList());
    rangeContainers_.append(rangeContainer);
}

// An index past the end is ignored. The container's axis identifiers are cleared before it leaves
// the list, so it no longer names this axis.
void KTMidiAxisData::removeRangeContainerAtIndex(quint64 index)
{
    if (index >= static_cast<quint64>(rangeContainers_.size()))
        return;
    rangeContainers_.at(static_cast<qsizetype>(index))->setAxisUUIDs({});
    rangeContainers_.removeAt(static_cast<qsizetype>(index));
}

QList<std::shared_ptr<KTMidiRangeContainer>> KTMidiAxisData::noteMIDIRanges() const
{
    QList<std::shared_ptr<KTMidiRangeContainer>> result;
    for (const auto& container : rangeContainers_) {
        if (container->signalType() == KTMidiRangeContainer::SignalTypeNote)
            result.append(container);
    }
    return result;
}

QList<std::shared_ptr<KTMidiRangeContainer>> KTMidiAxisData::controllerMIDIRanges() const
{
    QList<std::shared_ptr<KTMidiRangeContainer>> result;
    for (const auto& container : rangeContainers_) {
        if (container->signalType() != KTMidiRangeContainer::SignalTypeControlChange)
            result.append(container);
    }
    return result;
}

QList<std::shared_ptr<KTMidiRangeContainer>> KTMidiAxisData::allMIDIRanges() const
{
    return rangeContainers_;
}

// Refuses NaN and infinities. The limiter is a function-level static, so one rate limit is shared
// by every axis and by the wrapper, which calls this too; held is the count of refusals not logged
// since the last line.
bool KTMidiAxisData::acceptsPosition(double position)
{
    if (std::isfinite(position))
        return true;
    static KTLogRateLimiter limiter;
    quint64 held = 0;
    if (limiter.allow(&held))
        qCWarning(lcModel) << "refused an axis position that is not finite" << position << "; more since the last line:" << held;
    return false;
}

void KTMidiAxisData::setCurrentRangePosition(double position, bool broadcastChange, bool setAsBroadcasted)
{
    if (!acceptsPosition(position))
        return;
    // The old position becomes the start point of any transition started below.
    const double previous = currentRangePosition_;
    currentRangePosition_ = position;
    const auto owner = wrapper();
    const std::span<const double> positionList(&position, 1);
    // A copy of the list (shared, not copied): a move may change the axis' containers.
    const auto containers = rangeContainers_;
    for (const auto& container : containers) {
        // A transition runs only when a value point lies exactly at the new position and has a
        // non-zero time. For example, moving from 0.2 onto a point at 1.0 with time 0.5 glides
        // from 0.2 to 1.0 over 0.5; any other move is applied at once. Running sequences are
        // stopped first, so an older glide cannot overwrite this move.
        const auto point = container->ktMidiRangeValueEqualToRange(position);
        container->stopAllSequences();
        // A time that is not a number counts as not 0.
        if (point && point->transitionTime() != 0.0)
            startTransition(container, previous, position, point->transitionTime(), broadcastChange);
        else
            container->setCurrentRangePosition(positionList, broadcastChange, owner);
        // When the move is not broadcast but should count as sent, the container records the value
        // it now stands for, so isLastValueBroadcasted() reports that value as already sent.
        if (setAsBroadcasted && !broadcastChange) {
            // Without a point at the position, the value the container maps there is the one
            // the transport managers would compare with.
            const auto value = point ? std::optional<quint64>(point->value()) : container->midiValueFromRange(positionList);
            if (value)
                container->setLastValueBroadcasted(*value);
        }
    }
}

// Creates a linear sequence from the old to the new position over duration and plays it. Each
// timeslice's position is pushed into the container the sequence is attached to, and the axis'
// wrapper is looked up anew on every slice.
void KTMidiAxisData::startTransition(const std::shared_ptr<KTMidiRangeContainer>& container, double from, double to,
                                     double duration, bool broadcastChange)
{
    const auto transition = KTMIDILinearSequence::sequenceWithRangeContainer(container, nullptr, from, to, duration);
    // Weak on both: the transition owns this callback, and the container owns the transition.
    std::weak_ptr<KTRangeContainerSequence> weakTransition = transition;
    std::weak_ptr<KTMidiAxisData> weakAxis = weak_from_this();
    transition->playWithPlayerCallback([weakTransition, weakAxis, broadcastChange](const KTMIDISequenceTimeslice& slice) {
        const auto transition = weakTransition.lock();
        const auto target = transition ? transition->rangeContainer() : nullptr;
        // Nothing happens once the sequence or its container is gone; a slice without a position
        // pushes an empty one.
        if (!target)
            return;
        // A vanished axis still lets the slice through, only with no owner.
        const auto axis = weakAxis.lock();
        target->setCurrentRangePosition(slice.rangePosition().value_or(QList<double>()), broadcastChange,
                                        axis ? axis->wrapper() : nullptr);
    });
}

void KTMidiAxisData::setCurrentRangePosition(double position, bool broadcastChange)
{
    setCurrentRangePosition(position, broadcastChange, false);
}

// Until this runs, rangeContainersThatShouldBeBroadcastedForPolicy() keeps comparing against the
// older previous position.
void KTMidiAxisData::syncPreviousRangePositionWithCurrentRangePosition()
{
    previousRangePosition_ = currentRangePosition_;
}

void KTMidiAxisData::stopAllSequences()
{
    for (const auto& container : rangeContainers_)
        container->stopAllSequences();
}

// A negative previous position selects every container. Otherwise policySelects() receives the
// policy and two tests: one for a change in mapped value between the previous and current
// positions, and one for the current position lying between the container's end points.
QList<std::shared_ptr<KTMidiRangeContainer>> KTMidiAxisData::rangeContainersThatShouldBeBroadcastedForPolicy(
    qint64 policy) const
{
    if (previousRangePosition_ < 0.0)
        return rangeContainers_;
    const double current = currentRangePosition_;
    const QList<double> currentList{current};
    const QList<double> previousList{previousRangePosition_};
    const auto positionOf = [](const std::shared_ptr<KTMidiRangeValue>& value) {
        return value ? value->rangePosition() : 0.0;
    };
    QList<std::shared_ptr<KTMidiRangeContainer>> selected;
    for (const auto& container : rangeContainers_) {
        const bool keep = KTMidiAxisDataWrapper::policySelects(
            policy,
            [&] {
                // No value at the previous position counts as a change; losing the value does not.
                const auto before = container->midiValueFromRange(previousList);
                const auto now = container->midiValueFromRange(currentList);
                return !before || (now && *now != *before);
            },
            [&] {
                // Missing end points count as position 0.0. For example, a bottom at 0.0, a top at
                // 1.0 and a current position of 0.4 lie in range.
                return positionOf(container->bottomValue()) <= current && positionOf(container->topValue()) >= current;
            });
        if (keep)
            selected.append(container);
    }
    return selected;
}

QString KTMidiAxisData::description() const
{
    QString text = QStringLiteral("range containers:\n");
    for (const auto& container : rangeContainers_)
        text += container->description() + QLatin1Char('\n');
    return text;
}

// The wrapper is held weakly, and the mutex lets transition callbacks read it through this method
// while setWrapper() replaces it.
std::shared_ptr<KTMidiAxisDataWrapper> KTMidiAxisData::wrapper() const
{
    std::lock_guard lock(wrapperMutex_);
    return wrapper_.lock();
}

void KTMidiAxisData::setWrapper(const std::shared_ptr<KTMidiAxisDataWrapper>& wrapper)
{
    std::lock_guard lock(wrapperMutex_);
    wrapper_ = wrapper;
}
