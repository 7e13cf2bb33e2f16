/*
 * Groups a controller's axes with range containers that read several axes at once, plus an
 * identifier, an optional numeric identifier and a broadcast policy and priority, all serialized
 * as one QVariantMap. Setting a position moves the addressed axis, recomputes each multi-axial
 * container from the current positions of the axes its axis identifiers name, then calls the
 * registered observers. Each held axis gets a weak link back through setWrapper(), taken from
 * weak_from_this(); that link is null unless the wrapper is already owned by a shared pointer.
 * Broadcast selection compares previous and current axis positions under the wrapper's policy.
 */
#include "KTMidiAxisDataWrapper.h"

#include "KTMidiAxisData.h"
#include "KTMidiRangeContainer.h"
#include "KTPeerDictionary.h"
#include "KTSequence.h"
#include "KTSerializableUtils.h"
#include "VelmoraDictionaryUtils.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

// Dictionary keys. The wrapper's identifier uses the same key name as each axis' own identifier,
// but sits at the wrapper level.
const QString kAxisDataArray = QStringLiteral("axisDataArray");
const QString kAxisUUID = QStringLiteral("UUID");
const QString kNumericID = QStringLiteral("numericID");
const QString kBroadcastPolicy = QStringLiteral("broadcastPolicy");
const QString kBroadcastPriority = QStringLiteral("broadcastPriority");
const QString kMultiAxialRangeContainers = QStringLiteral("multiAxialRangeContainers");

// Matches on all three of signal type, controller number and channel, as
// KTMidiAxisData::containerWithController() does for axis containers.
bool sameTarget(const KTMidiRangeContainer& container, quint64 controllerNumber, quint64 channel, quint8 signalType)
{
    return container.signalType() == signalType && container.controllerNumber() == controllerNumber
           && container.channel() == channel;
}

}  // namespace

// Decimal text of a random 32-bit number.
QString KTMidiAxisDataWrapper::generateUUID()
{
    return QString::number(QRandomGenerator::global()->generate());
}

// The wrapper is made shared first, so setMidiAxis() can give each axis a live back-link.
std::shared_ptr<KTMidiAxisDataWrapper> KTMidiAxisDataWrapper::midiAxisWrapperWithAxisArray(
    const QList<std::shared_ptr<KTMidiAxisData>>& axes)
{
    auto wrapper = std::make_shared<KTMidiAxisDataWrapper>();
    wrapper->setMidiAxis(axes);
    return wrapper;
}

// Each axis starts with no containers.
std::shared_ptr<KTMidiAxisDataWrapper> KTMidiAxisDataWrapper::midiAxisWithNumberOfAxes(quint64 count)
{
    QList<std::shared_ptr<KTMidiAxisData>> axes;
    for (quint64 i = 0; i < count; ++i)
        axes.append(std::make_shared<KTMidiAxisData>());
    return midiAxisWrapperWithAxisArray(axes);
}

// uuid() creates an identifier on demand, so one is always written; a numeric identifier of 0 is
// left out.
QVariantMap KTMidiAxisDataWrapper::dictionary() const
{
    QVariantMap dictionary;
    dictionary.insert(kAxisDataArray, KTSerializableUtils::dictionaryArrayFromKTSeralizableArray(midiAxis_));
    dictionary.insert(kAxisUUID, uuid());
    if (numericID_ != 0)
        dictionary.insert(kNumericID, numericID_);
    dictionary.insert(kBroadcastPolicy, broadcastPolicy_);
    dictionary.insert(kBroadcastPriority, broadcastPriority_);
    dictionary.insert(kMultiAxialRangeContainers, KTSerializableUtils::dictionaryArrayFromKTSeralizableArray(multiAxialRangeContainers_));
    return dictionary;
}

void KTMidiAxisDataWrapper::initFromDictionary(const QVariantMap& dictionary)
{
    copyValuesFromDictionary(dictionary, QStringList(), false);
}

// With forceNewID the stored identifier is replaced and the stored numeric identifier is not read,
// so the old numeric one stays. Without it, a missing identifier is also replaced, and the numeric
// identifier changes only when the key holds one. excludeValues goes through
// VelmoraDictionaryUtils only when it is not empty.
void KTMidiAxisDataWrapper::copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues,
                                                     bool forceNewID)
{
    using namespace KTPeerDictionary;
    const QVariantMap values = excludeValues.isEmpty()
                                   ? dictionary
                                   : VelmoraDictionaryUtils::dictionaryWithExclodedValuesFromArray(dictionary, excludeValues);

    const auto axes = recordsForKey<KTMidiAxisData>(values, kAxisDataArray, &KTMidiAxisData::axisDataFromDictionary);
    uuid_ = textForKey(values, kAxisUUID);
    if (forceNewID || !uuid_)
        uuid_ = generateUUID();
    if (!forceNewID) {
        if (const auto numericID = unsignedForKey(values, kNumericID))
            numericID_ = *numericID;
    }
    // The replaced containers leave the configuration: they must not keep gliding and posting.
    stopAllSequences();
    // The axes are read before the old ones are stopped and swapped out, and each new axis gets
    // this wrapper as owner.
    midiAxis_ = axes;
    const auto self = weak_from_this().lock();
    for (const auto& axis : std::as_const(midiAxis_))
        axis->setWrapper(self);
    // A missing policy or priority reads as 0.
    broadcastPolicy_ = integerForKey(values, kBroadcastPolicy).value_or(0);
    broadcastPriority_ = integerForKey(values, kBroadcastPriority).value_or(0);
    multiAxialRangeContainers_ = recordsForKey<KTMidiRangeContainer>(values, kMultiAxialRangeContainers,
                                                                &KTMidiRangeContainer::midiRangeFromDictionary);
}

std::shared_ptr<KTMidiAxisDataWrapper> KTMidiAxisDataWrapper::copy() const
{
    return KTSerializeableCopy(*this);
}

// A fresh identifier also clears the numeric identifier, which dictionary() then omits.
std::shared_ptr<KTMidiAxisDataWrapper> KTMidiAxisDataWrapper::copyWithNewUUID(bool newUUID) const
{
    auto wrapper = copy();
    if (newUUID) {
        wrapper->uuid_ = generateUUID();
        wrapper->numericID_ = 0;
    }
    return wrapper;
}

// Compares the full serialized form, identifier included, so a copy with a new identifier is not
// equal.
bool KTMidiAxisDataWrapper::isEqualToDataWrapper(const KTMidiAxisDataWrapper& other) const
{
    return dictionary() == other.dictionary();
}

// Compares the axes as shared pointers, so only lists holding the very same axis objects are
// equal.
bool KTMidiAxisDataWrapper::isEqualChannelDataToDataWrapper(const KTMidiAxisDataWrapper& other) const
{
    return midiAxis_ == other.midiAxis_;
}

// Old axes lose their back-link before the new ones get this wrapper, so an axis moved out no
// longer reports this wrapper as its owner.
void KTMidiAxisDataWrapper::setMidiAxis(const QList<std::shared_ptr<KTMidiAxisData>>& axes)
{
    for (const auto& axis : std::as_const(midiAxis_))
        axis->setWrapper(nullptr);
    midiAxis_ = axes;
    const auto self = weak_from_this().lock();
    for (const auto& axis : std::as_const(midiAxis_))
        axis->setWrapper(self);
}

// An axis number past the end gives nullptr; the accessors below turn that into position 0.0 or no
// action.
std::shared_ptr<KTMidiAxisData> KTMidiAxisDataWrapper::midiAxisForIndex(quint64 axisNumber) const
{
    if (axisNumber >= numberOfAxes())
        return nullptr;
    return midiAxis_.at(static_cast<qsizetype>(axisNumber));
}

qint64 KTMidiAxisDataWrapper::indexOfAxisData(const std::shared_ptr<KTMidiAxisData>& axis) const
{
    const qsizetype index = midiAxis_.indexOf(axis);
    return index < 0 ? NotFound : static_cast<qint64>(index);
}

QList<double> KTMidiAxisDataWrapper::currentRangePosition() const
{
    return rangeValueForAxies(midiAxis_);
}

double KTMidiAxisDataWrapper::currentRangePositionForAxisNumber(quint64 axisNumber) const
{
    const auto axis = midiAxisForIndex(axisNumber);
    return axis ? axis->currentRangePosition() : 0.0;
}

double KTMidiAxisDataWrapper::previousRangePositionForAxisNumber(quint64 axisNumber) const
{
    const auto axis = midiAxisForIndex(axisNumber);
    return axis ? axis->previousRangePosition() : 0.0;
}

void KTMidiAxisDataWrapper::setPreviousRangePosition(double position, quint64 axisNumber)
{
    if (const auto axis = midiAxisForIndex(axisNumber))
        axis->setPreviousRangePosition(position);
}

// The order is: validate, move the axis, recompute multi-axial containers from the new axis
// positions, then tell observers. An unknown axis number still runs the last two steps, and the
// observers then get a null axis and position 0.0.
void KTMidiAxisDataWrapper::setCurrentRangePosition(double position, quint64 axisNumber, bool broadcastChange)
{
    if (!KTMidiAxisData::acceptsPosition(position))
        return;
    if (const auto axis = midiAxisForIndex(axisNumber))
        axis->setCurrentRangePosition(position, broadcastChange);
    refreshMultiAxialRangeContainers(broadcastChange);
    broadcastChangeForAxisNumber(axisNumber);
}

// Mirrors the position within 0..1, so 0.3 becomes 0.7. An unknown axis reads as 0.0 and is set to
// 1.0, which only reaches the refresh and the observers.
void KTMidiAxisDataWrapper::inverseCurrentRangePositionForAxisNumber(quint64 axisNumber, bool broadcastChange)
{
    setCurrentRangePosition(1.0 - currentRangePositionForAxisNumber(axisNumber), axisNumber, broadcastChange);
}

// Positions go to axes by index. The walk stops at the first index with no axis, so extra
// positions are ignored, while a non-finite entry skips only its own axis. Observers hear about
// each axis at once, but multi-axial containers are recomputed only once, after all axes.
void KTMidiAxisDataWrapper::setCurrentRangePositionForAllAxes(const QList<double>& positions, bool broadcastChange,
                                                              bool setAsBroadcasted)
{
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const auto axis = midiAxisForIndex(static_cast<quint64>(i));
        if (!axis)
            break;
        if (!KTMidiAxisData::acceptsPosition(positions.at(i)))
            continue;
        axis->setCurrentRangePosition(positions.at(i), broadcastChange, setAsBroadcasted);
        broadcastChangeForAxisNumber(static_cast<quint64>(i));
    }
    refreshMultiAxialRangeContainers(broadcastChange);
}

void KTMidiAxisDataWrapper::setCurrentRangePositionForAllAxes(const QList<double>& positions, bool broadcastChange)
{
    setCurrentRangePositionForAllAxes(positions, broadcastChange, false);
}

// Walks a copy of the list and reuses one position buffer. Each container gets the current
// positions of the axes it names, in its own order, with this wrapper as owner.
void KTMidiAxisDataWrapper::refreshMultiAxialRangeContainers(bool broadcastChange)
{
    if (multiAxialRangeContainers_.isEmpty())
        return;
    const auto self = weak_from_this().lock();
    const auto containers = multiAxialRangeContainers_;
    KTRangePosition position;
    for (const auto& container : containers) {
        rangePositionForRangeContainer(*container, position);
        container->setCurrentRangePosition(rangePositionSpan(position), broadcastChange, self);
    }
}

void KTMidiAxisDataWrapper::syncPreviousRangePositionWithCurrentRangePosition()
{
    for (const auto& axis : std::as_const(midiAxis_))
        axis->syncPreviousRangePositionWithCurrentRangePosition();
}

QList<std::shared_ptr<KTMidiAxisData>> KTMidiAxisDataWrapper::axisThatCurrentPointIsDifferentFromPreviousPoint() const
{
    QList<std::shared_ptr<KTMidiAxisData>> result;
    for (const auto& axis : midiAxis_) {
        // A position that is not a number differs from everything.
        if (!(axis->currentRangePosition() == axis->previousRangePosition()))
            result.append(axis);
    }
    return result;
}

// Every registration adds a new entry, even for the same observer. An entry is dropped on the
// first broadcast that finds its observer gone.
void KTMidiAxisDataWrapper::registerForRangePositionChange(const std::shared_ptr<void>& observer,
                                                           KTMIDIAxisObservationContainer::Block block)
{
    auto container = std::make_shared<KTMIDIAxisObservationContainer>();
    container->setObserver(observer);
    container->setBlock(std::move(block));
    observers_.append(container);
}

// Returns at once when there are no observers. Observers found gone are collected and removed
// after the walk, so the list is not changed while it is being read.
void KTMidiAxisDataWrapper::broadcastChangeForAxisNumber(quint64 axisNumber)
{
    if (observers_.isEmpty())
        return;
    const auto axis = midiAxisForIndex(axisNumber);
    const double position = axis ? axis->currentRangePosition() : 0.0;
    const auto self = weak_from_this().lock();
    // A copy: a block may register another observer while the list is walked.
    const auto observers = observers_;
    QList<std::shared_ptr<KTMIDIAxisObservationContainer>> dead;
    for (const auto& container : observers) {
        const auto alive = container->observer();
        if (!alive) {
            dead.append(container);
            continue;
        }
        if (container->block())
            container->block()(self, axis, position);
    }
    for (const auto& container : std::as_const(dead))
        observers_.removeAll(container);
}

// Axes without an identifier are skipped, so the container can end up naming fewer axes than were
// passed. The order of axies becomes the order of the container's coordinates.
void KTMidiAxisDataWrapper::addMultiAxialRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                                                        const QList<std::shared_ptr<KTMidiAxisData>>& axies)
{
    QStringList uuids;
    for (const auto& axis : axies) {
        if (axis->uuid())
            uuids.append(*axis->uuid());
    }
    rangeContainer->setAxisUUIDs(uuids);
    multiAxialRangeContainers_.append(rangeContainer);
}

// Takes the container rather than an index, clears the axis identifiers it names, and removes
// every occurrence of it.
void KTMidiAxisDataWrapper::removeMultiAxialRangeContainerAtIndex(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer)
{
    rangeContainer->setAxisUUIDs({});
    multiAxialRangeContainers_.removeAll(rangeContainer);
}

// The result follows the order of uuids, not the axis list. An identifier listed twice yields its
// axis twice, and axes without an identifier never match.
QList<std::shared_ptr<KTMidiAxisData>> KTMidiAxisDataWrapper::axisWithUUIDStrings(const QStringList& uuids) const
{
    QList<std::shared_ptr<KTMidiAxisData>> result;
    for (const QString& uuid : uuids) {
        for (const auto& axis : midiAxis_) {
            if (axis->uuid() == uuid)
                result.append(axis);
        }
    }
    return result;
}

// Returns current positions in the given order; previousRangeValueForAxies() below does the same
// for previous positions.
QList<double> KTMidiAxisDataWrapper::rangeValueForAxies(const QList<std::shared_ptr<KTMidiAxisData>>& axies)
{
    QList<double> positions;
    positions.reserve(axies.size());
    for (const auto& axis : axies)
        positions.append(axis->currentRangePosition());
    return positions;
}

QList<double> KTMidiAxisDataWrapper::previousRangeValueForAxies(const QList<std::shared_ptr<KTMidiAxisData>>& axies)
{
    QList<double> positions;
    positions.reserve(axies.size());
    for (const auto& axis : axies)
        positions.append(axis->previousRangePosition());
    return positions;
}

// Copies the container's position out of the reusable buffer filled below.
QList<double> KTMidiAxisDataWrapper::rangeValuesForRangeContainer(
    const std::shared_ptr<KTMidiRangeContainer>& rangeContainer) const
{
    KTRangePosition position;
    rangePositionForRangeContainer(*rangeContainer, position);
    return QList<double>(position.cbegin(), position.cend());
}

void KTMidiAxisDataWrapper::rangePositionForRangeContainer(const KTMidiRangeContainer& rangeContainer,
                                                           KTRangePosition& position) const
{
    // The axes the container names, in its order, as axisWithUUIDStrings() finds them.
    position.clear();
    // For example, a container naming axes B then A gets {B's position, A's position}. An
    // identifier that no axis has adds nothing, so the position becomes shorter.
    for (const QString& uuid : rangeContainer.axisUUIDs()) {
        for (const auto& axis : midiAxis_) {
            if (axis->uuid() == uuid)
                position.append(axis->currentRangePosition());
        }
    }
}

// Axis containers are searched first, in axis order, then the multi-axial ones; the first match
// wins.
std::shared_ptr<KTMidiRangeContainer> KTMidiAxisDataWrapper::containerWithController(quint64 controllerNumber,
                                                                                     quint64 channel,
                                                                                     quint8 signalType) const
{
    for (const auto& axis : midiAxis_) {
        if (auto container = axis->containerWithController(controllerNumber, channel, signalType))
            return container;
    }
    for (const auto& container : multiAxialRangeContainers_) {
        if (sameTarget(*container, controllerNumber, channel, signalType))
            return container;
    }
    return nullptr;
}

// Calls the given KTMidiAxisData list method on each axis and joins the results in axis order.
QList<std::shared_ptr<KTMidiRangeContainer>> KTMidiAxisDataWrapper::joinedAxisRanges(
    QList<std::shared_ptr<KTMidiRangeContainer>> (KTMidiAxisData::*ranges)() const) const
{
    QList<std::shared_ptr<KTMidiRangeContainer>> result;
    for (const auto& axis : midiAxis_)
        result += (*axis.*ranges)();
    return result;
}

QList<std::shared_ptr<KTMidiRangeContainer>> KTMidiAxisDataWrapper::noteMIDIRanges() const
{
    return joinedAxisRanges(&KTMidiAxisData::noteMIDIRanges);
}

QList<std::shared_ptr<KTMidiRangeContainer>> KTMidiAxisDataWrapper::controllerMIDIRanges() const
{
    // Multi-axial containers are appended after all axis containers; allMIDIRanges() below does
    // the same.
    return joinedAxisRanges(&KTMidiAxisData::controllerMIDIRanges) + multiAxialRangeContainers_;
}

QList<std::shared_ptr<KTMidiRangeContainer>> KTMidiAxisDataWrapper::allMIDIRanges() const
{
    return joinedAxisRanges(&KTMidiAxisData::allMIDIRanges) + multiAxialRangeContainers_;
}

// Returns nothing for an unknown axis or one with no containers; otherwise the axis makes the
// selection under this wrapper's policy.
QList<std::shared_ptr<KTMidiRangeContainer>> KTMidiAxisDataWrapper::rangeContainersThatShouldBeBroadcastedForAxis(
    quint64 axisNumber) const
{
    const auto axis = midiAxisForIndex(axisNumber);
    if (!axis || axis->rangeContainers().isEmpty())
        return {};
    return axis->rangeContainersThatShouldBeBroadcastedForPolicy(broadcastPolicy_);
}

bool KTMidiAxisDataWrapper::shouldBroadcastValueForAxis(quint64 axisNumber) const
{
    return !rangeContainersThatShouldBeBroadcastedForAxis(axisNumber).isEmpty();
}

// A container listed twice is judged only once. Any named axis with a negative previous position
// selects the container outright. Otherwise the policy gets a change test and an in-range test on
// the radial value, where -1.0 means no value. For example, -1 before and 64 now is a change, as
// is 40 before and 64 now, while 64 before and -1 now is not.
QList<std::shared_ptr<KTMidiRangeContainer>> KTMidiAxisDataWrapper::multiAxialRangeContainersThatShouldBeBroadcasted() const
{
    QList<std::shared_ptr<KTMidiRangeContainer>> selected;
    for (const auto& container : multiAxialRangeContainers_) {
        if (selected.contains(container))
            continue;
        const auto axes = axisWithUUIDStrings(container->axisUUIDs());
        const bool neverBroadcast = std::any_of(axes.cbegin(), axes.cend(), [](const std::shared_ptr<KTMidiAxisData>& axis) {
            return axis->previousRangePosition() < 0.0;
        });
        const auto valueAt = [&container](const QList<double>& position) {
            return container->multiAxialValuesForRangeContainerWithRangeValues(position);
        };
        const bool keep = neverBroadcast
                          || policySelects(
                              broadcastPolicy_,
                              [&] {
                                  const double before = valueAt(previousRangeValueForAxies(axes));
                                  const double now = valueAt(rangeValueForAxies(axes));
                                  return before < 0.0 || (now > -1.0 && now != before);
                              },
                              [&] { return valueAt(rangeValueForAxies(axes)) > -1.0; });
        if (keep)
            selected.append(container);
    }
    return selected;
}

// Only the first radial multi-axial container decides. The result is true when its distance ratio
// at the current axis positions lies within 0..1, that is, on or inside the rim.
bool KTMidiAxisDataWrapper::shouldBroadcastForMultiAxialValues() const
{
    const auto radial = std::find_if(multiAxialRangeContainers_.cbegin(), multiAxialRangeContainers_.cend(),
                                     [](const std::shared_ptr<KTMidiRangeContainer>& container) {
                                         return container->containerType() == KTMidiRangeContainer::ContainerTypeRadial;
                                     });
    if (radial == multiAxialRangeContainers_.cend())
        return false;
    const auto ratio = (*radial)->radialDistanceRatio(rangeValuesForRangeContainer(*radial));
    return ratio && *ratio >= 0.0 && *ratio <= 1.0;
}

// Returns one row per axis, for as many axes as location has entries; three axes and two entries
// give two rows. Each row holds one mapped value per container, left empty where the container
// maps none.
QList<KTMidiAxisDataWrapper::MidiValues> KTMidiAxisDataWrapper::midiValuesForLocation(const QList<double>& location) const
{
    QList<MidiValues> values;
    const qsizetype axes = std::min<qsizetype>(midiAxis_.size(), location.size());
    values.reserve(axes);
    for (qsizetype i = 0; i < axes; ++i) {
        const QList<double> position{location.at(i)};
        MidiValues axisValues;
        for (const auto& container : midiAxis_.at(i)->rangeContainers())
            axisValues.append(container->midiValueFromRange(position));
        values.append(axisValues);
    }
    return values;
}

QList<KTMidiAxisDataWrapper::MidiValues> KTMidiAxisDataWrapper::midiValuesForCurrentLocation() const
{
    return midiValuesForLocation(currentRangePosition());
}

// Stops glides on every axis container and every multi-axial container.
void KTMidiAxisDataWrapper::stopAllSequences()
{
    for (const auto& axis : std::as_const(midiAxis_))
        axis->stopAllSequences();
    for (const auto& container : std::as_const(multiAxialRangeContainers_))
        container->stopAllSequences();
}

QString KTMidiAxisDataWrapper::description() const
{
    QString text = QStringLiteral("KTMidiAxisDataWrapper uuid %1\n").arg(uuid());
    text += QStringLiteral("numericID %1\n").arg(numericID_);
    text += QStringLiteral("axisData:\n");
    for (const auto& axis : midiAxis_)
        text += axis->description() + QLatin1Char('\n');
    text += QStringLiteral("multiAxialRangeContainers:\n");
    for (const auto& container : multiAxialRangeContainers_)
        text += container->description() + QLatin1Char('\n');
    return text;
}

// Creates an identifier on first use, even from a const call, so the wrapper reports the same one
// from then on.
QString KTMidiAxisDataWrapper::uuid() const
{
    if (!uuid_)
        uuid_ = generateUUID();
    return *uuid_;
}
