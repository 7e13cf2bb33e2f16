/*
 * Maps a position along one axis, or a point over two axes, to a MIDI value through a list of
 * value points. It also serializes itself to and from a QVariantMap, with optional start and
 * release triggers nested as further containers. Linear containers pick the exact point, or blend
 * between the nearest points below and above. Radial containers measure the distance from the
 * second point, the centre, against the first point's length. setCurrentRangePosition() stores the
 * latest position under a mutex and, when asked, queues a change record; sequences attach through
 * addSequence() and are stopped by stopAllSequences() or destruction.
 */
#include "KTMidiRangeContainer.h"

#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTMidiAxisData.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeValue.h"
#include "KTNotificationCenter.h"
#include "KTPeerDictionary.h"
#include "KTRangeContainerChangeQueue.h"
#include "KTRangeContainerSequence.h"
#include "KTSerializableUtils.h"
#include "VXGeometry.h"
#include "VelmoraDictionaryUtils.h"
#include "VelmoraUtils.h"

#include <cmath>
#include <utility>

namespace {

// Dictionary keys. isNote is only read, while signalType is what gets written.
const QString kContainerUUID = QStringLiteral("UUID");
const QString kContainerTitle = QStringLiteral("title");
const QString kTransitionBetweenValues = QStringLiteral("transitionBetweenValues");
const QString kContainerChannel = QStringLiteral("channel");
const QString kContainerControllerNumber = QStringLiteral("controllerNumber");
const QString kIsNote = QStringLiteral("isNote");
const QString kContainerSignalType = QStringLiteral("signalType");
const QString kContainerType = QStringLiteral("containerType");
const QString kValues = QStringLiteral("values");
const QString kContainerAdditionalData = QStringLiteral("additionalData");
const QString kOnStartTrigger = QStringLiteral("onStartTrigger");
const QString kOnReleaseTrigger = QStringLiteral("onReleaseTrigger");
const QString kAxisUUIDs = QStringLiteral("axisUUIDs");
const QString kLinear = QStringLiteral("Linear");
const QString kRadial = QStringLiteral("Radial");

// Two to the 64th power as a double, the first whole value beyond the range of quint64.
constexpr double kTwoTo64 = 18446744073709551616.0;

// A mapped value rounded half away from zero; nothing for a negative or undefined result (the
// radial mapping's -1.0 means "no value").
std::optional<quint64> wholeMidiValue(double value)
{
    // For example, 63.5 becomes 64, and -0.4 rounds to -0.0, which passes the test below and gives
    // 0. Both -1.0 and NaN give nothing, and values at or above 2^64 saturate.
    const double rounded = std::round(value);
    if (!(rounded >= 0.0))
        return std::nullopt;
    if (rounded >= kTwoTo64)
        return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(rounded);
}

// The canonical text form, as clients write it: upper case, no braces.
QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// Only text as long as the braceless hyphenated form is parsed. QUuid::fromString answers a failed
// parse with the null UUID, so a null result is accepted only when the text itself spells the null
// form.
std::optional<QUuid> parseUuid(const QString& text)
{
    static const QString nil = QStringLiteral("00000000-0000-0000-0000-000000000000");
    if (text.size() != nil.size())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != nil)
        return std::nullopt;
    return uuid;
}

}  // namespace

// Every directly constructed container starts with a fresh random identifier.
KTMidiRangeContainer::KTMidiRangeContainer() : uuid_(QUuid::createUuid()) {}

// Stops any sequence still attached, so none keeps playing after its container is destroyed.
KTMidiRangeContainer::~KTMidiRangeContainer()
{
    for (const auto& sequence : std::as_const(sequences_))
        sequence->stopPlayback();
}

std::shared_ptr<KTMidiRangeContainer> KTMidiRangeContainer::midiRangeFromDictionary(const QVariantMap& dictionary)
{
    return KTSerializeableFromDictionary<KTMidiRangeContainer>(dictionary);
}

// Always creates a linear container; the value list is set only when one is given.
std::shared_ptr<KTMidiRangeContainer> KTMidiRangeContainer::containerWithChannel(
    quint64 channel, quint64 controllerNumber, bool isNote,
    const std::optional<QList<std::shared_ptr<KTMidiRangeValue>>>& values)
{
    auto container = std::make_shared<KTMidiRangeContainer>();
    container->channel_ = channel;
    container->controllerNumber_ = controllerNumber;
    container->signalType_ = isNote ? SignalTypeNote : SignalTypeControlChange;
    container->containerType_ = ContainerTypeLinear;
    if (values)
        container->values_ = *values;
    return container;
}

std::shared_ptr<KTMidiRangeContainer> KTMidiRangeContainer::containerWithChannel(quint64 channel,
                                                                                 quint64 controllerNumber, bool isNote)
{
    return containerWithChannel(channel, controllerNumber, isNote, std::nullopt);
}

std::shared_ptr<KTMidiRangeContainer> KTMidiRangeContainer::containerWithChannel(quint64 channel,
                                                                                 quint64 controllerNumber)
{
    return containerWithChannel(channel, controllerNumber, false);
}

// Two points: 0.0 maps to 0 and 1.0 maps to 127, both with zero transition time, so KTMidiAxisData
// moves onto them at once.
std::shared_ptr<KTMidiRangeContainer> KTMidiRangeContainer::containerWithDefaultValuesAndChannel(
    quint64 channel, quint64 controllerNumber, bool isNote)
{
    return containerWithChannel(channel, controllerNumber, isNote,
                                QList<std::shared_ptr<KTMidiRangeValue>>{
                                    KTMidiRangeValue::valueWithRangePosition(0.0, 0, 0.0),
                                    KTMidiRangeValue::valueWithRangePosition(1.0, 127, 0.0)});
}

// Any type other than radial is written as Linear, and any text other than Radial reads back as
// linear.
QString KTMidiRangeContainer::containerTypeToString(quint8 type)
{
    return type == ContainerTypeRadial ? kRadial : kLinear;
}

quint8 KTMidiRangeContainer::containerTypeFromString(const QString& text)
{
    return text == kRadial ? ContainerTypeRadial : ContainerTypeLinear;
}

QStringList KTMidiRangeContainer::notesStringArray()
{
    return {QStringLiteral("C"), QStringLiteral("C#"), QStringLiteral("D"), QStringLiteral("D#"),
            QStringLiteral("E"), QStringLiteral("F"), QStringLiteral("F#"), QStringLiteral("G"),
            QStringLiteral("G#"), QStringLiteral("A"), QStringLiteral("A#"), QStringLiteral("B")};
}

QString KTMidiRangeContainer::noteStringFromNoteValue(qint64 note)
{
    // Below 0 the name and octave continue downwards (-1 is B -3) rather than indexing out of the table.
    const qint64 index = ((note % 12) + 12) % 12;
    // For example, 60 gives index 0 and octave 60 / 12 - 2 = 3, so "C 3"; 0 gives "C -2".
    const qint64 octave = (note - index) / 12 - 2;
    return QStringLiteral("%1 %2").arg(notesStringArray().at(index)).arg(octave);
}

// The identifier and title are written only when set. The current position, sequences and last
// broadcast value are not written.
QVariantMap KTMidiRangeContainer::dictionary() const
{
    QVariantMap dictionary;
    if (uuid_)
        dictionary.insert(kContainerUUID, uuidText(*uuid_));
    if (title_)
        dictionary.insert(kContainerTitle, *title_);
    dictionary.insert(kTransitionBetweenValues, transitionBetweenValues_);
    dictionary.insert(kContainerChannel, channel_);
    dictionary.insert(kContainerControllerNumber, controllerNumber_);
    dictionary.insert(kContainerSignalType, uint(signalType_));
    dictionary.insert(kContainerType, containerTypeToString(containerType_));
    dictionary.insert(kValues, KTSerializableUtils::dictionaryArrayFromKTSeralizableArray(values_));
    if (additionalData_)
        dictionary.insert(kContainerAdditionalData, VelmoraDictionaryUtils::filterOutNonJSON(*additionalData_));
    if (onStartTrigger_)
        dictionary.insert(kOnStartTrigger, onStartTrigger_->dictionary());
    if (onReleaseTrigger_)
        dictionary.insert(kOnReleaseTrigger, onReleaseTrigger_->dictionary());
    // Axis identifiers are written as a QVariantList of strings.
    QVariantList axisUUIDs;
    axisUUIDs.reserve(axisUUIDs_.size());
    for (const QString& axisUUID : axisUUIDs_)
        axisUUIDs.append(axisUUID);
    dictionary.insert(kAxisUUIDs, axisUUIDs);
    return dictionary;
}

// Clears every serialized field and the broadcast bookkeeping, the identifier included, so
// readDictionary() decides the identifier afresh.
void KTMidiRangeContainer::resetToBlank()
{
    title_.reset();
    transitionBetweenValues_ = false;
    channel_ = 0;
    controllerNumber_ = 0;
    containerType_ = ContainerTypeLinear;
    signalType_ = SignalTypeControlChange;
    additionalData_.reset();
    onStartTrigger_.reset();
    onReleaseTrigger_.reset();
    uuid_.reset();
    axisUUIDs_.clear();
    lastValueBroadcasted_ = kNothingBroadcasted;
    hasLastValueBroadcasted_ = false;
    alwaysBroadcast_ = false;
    values_.clear();
}

// Starts blank, so every key the dictionary lacks leaves its blank default.
void KTMidiRangeContainer::initFromDictionary(const QVariantMap& dictionary)
{
    resetToBlank();
    readDictionary(dictionary, 0);
}

// Reads over the current state without clearing it. Additional data and triggers the dictionary
// lacks keep their old values, while fields readDictionary() always assigns are replaced.
void KTMidiRangeContainer::copyValuesFromDictionary(const QVariantMap& dictionary)
{
    readDictionary(dictionary, 0);
}

// Copies through the serialized form, so only what dictionary() writes is taken over, the other
// container's identifier included.
void KTMidiRangeContainer::copyValuesFrom(const KTMidiRangeContainer& other)
{
    readDictionary(other.dictionary(), 0);
}

// A trigger is always a fresh, blank container read one level deeper.
std::shared_ptr<KTMidiRangeContainer> KTMidiRangeContainer::readNested(const QVariantMap& dictionary, int depth)
{
    auto container = std::make_shared<KTMidiRangeContainer>();
    container->resetToBlank();
    container->readDictionary(dictionary, depth);
    return container;
}

void KTMidiRangeContainer::readDictionary(const QVariantMap& dictionary, int depth)
{
    using namespace KTPeerDictionary;
    // An identifier key holding text is parsed, and unparsable text leaves the container with no
    // identifier. A key holding no text, or no key at all, gives a fresh identifier.
    if (dictionary.contains(kContainerUUID)) {
        const auto text = textForKey(dictionary, kContainerUUID);
        uuid_ = text ? parseUuid(*text) : std::optional<QUuid>(QUuid::createUuid());
    } else {
        uuid_ = QUuid::createUuid();
    }
    title_ = textForKey(dictionary, kContainerTitle);
    // A missing transition flag reads as true, unlike the blank default of false.
    transitionBetweenValues_ = boolForKey(dictionary, kTransitionBetweenValues).value_or(true);
    channel_ = unsignedForKey(dictionary, kContainerChannel).value_or(0);
    controllerNumber_ = unsignedForKey(dictionary, kContainerControllerNumber).value_or(0);
    // An isNote key wins over signalType. signalType keeps only its low 8 bits, so 258 reads as 2.
    if (const auto isNote = boolForKey(dictionary, kIsNote))
        signalType_ = *isNote ? SignalTypeNote : SignalTypeControlChange;
    else
        signalType_ = static_cast<quint8>(unsignedForKey(dictionary, kContainerSignalType).value_or(0) & 0xFF);
    // Any type text other than Radial, or none at all, reads as linear.
    containerType_ = containerTypeFromString(textForKey(dictionary, kContainerType).value_or(QString()));
    if (const auto data = dictionaryForKey(dictionary, kContainerAdditionalData))
        additionalData_ = *data;
    // Both triggers go through the same steps, and a slot is replaced only when its key holds a
    // dictionary.
    const std::pair<const QString*, std::shared_ptr<KTMidiRangeContainer>*> triggers[] = {
        {&kOnStartTrigger, &onStartTrigger_}, {&kOnReleaseTrigger, &onReleaseTrigger_}};
    for (const auto& [key, slot] : triggers) {
        const auto nested = dictionaryForKey(dictionary, *key);
        if (!nested)
            continue;
        // Nesting stops at kMaxTriggerDepth: the trigger is reported and refused, and the slot
        // keeps what it had, so a dictionary that nests itself cannot recurse without end.
        if (depth >= kMaxTriggerDepth) {
            reportRefused(*key, dictionary.value(*key));
            continue;
        }
        *slot = readNested(*nested, depth + 1);
    }
    // Axis identifiers are rebuilt from scratch; non-text elements are reported and skipped.
    axisUUIDs_.clear();
    if (const auto list = listForKey(dictionary, kAxisUUIDs)) {
        for (const QVariant& element : *list) {
            if (const auto text = textValue(element))
                axisUUIDs_.append(*text);
            else
                reportRefused(kAxisUUIDs, element);
        }
    }
    values_ = recordsForKey<KTMidiRangeValue>(dictionary, kValues, &KTMidiRangeValue::valueFromDictionary);
}

std::shared_ptr<KTMidiRangeContainer> KTMidiRangeContainer::copy() const
{
    return KTSerializeableCopy(*this);
}

void KTMidiRangeContainer::setCurrentRangePosition(std::span<const double> position, bool broadcastChange,
                                                   const std::shared_ptr<KTMidiAxisDataWrapper>& dataWrapper)
{
    // The previous position stays empty on the first call; the mutex guards the position against
    // the readers below.
    KTRangePosition previous;
    {
        std::lock_guard lock(positionMutex_);
        if (hasCurrentRangePosition_)
            previous = currentRangePosition_;
        assignRangePosition(currentRangePosition_, position);
        hasCurrentRangePosition_ = true;
    }
    if (!broadcastChange)
        return;
    // Always a later turn of the main loop, also from the main thread: a transition's callback must
    // never wait for the main thread. The record carries the position of this very change, so moves
    // that arrive together each go out, in order.
    KTRangeContainerChangeQueue::defaultQueue().enqueue(weak_from_this().lock(), dataWrapper, position, previous);
}

std::optional<QList<double>> KTMidiRangeContainer::currentRangePosition() const
{
    std::lock_guard lock(positionMutex_);
    if (!hasCurrentRangePosition_)
        return std::nullopt;
    return QList<double>(currentRangePosition_.cbegin(), currentRangePosition_.cend());
}

// Fills the caller's buffer instead of building a list. Returns false, leaving the buffer
// untouched, when no position was ever set.
bool KTMidiRangeContainer::copyCurrentRangePosition(KTRangePosition& position) const
{
    std::lock_guard lock(positionMutex_);
    if (!hasCurrentRangePosition_)
        return false;
    position = currentRangePosition_;
    return true;
}

// Two or more coordinates take the radial path, where -1.0 becomes no value; one coordinate takes
// the linear path; none gives no value.
std::optional<quint64> KTMidiRangeContainer::midiValueFromRange(std::span<const double> position) const
{
    if (position.size() >= 2)
        return wholeMidiValue(multiAxialValuesForRangeContainerWithRangeValues(position));
    if (position.empty())
        return std::nullopt;
    return linearValue(position.front());
}

std::optional<quint64> KTMidiRangeContainer::midiValueFromRangeNumber(double position) const
{
    return midiValueFromRange(std::span<const double>(&position, 1));
}

// An exact point wins, and gives nothing when it is disabled. Otherwise the nearest enabled points
// below and above are blended when transitions are on, or the lower one is used when they are off.
// With only one usable side, that side's value is used. For example, 0 at 0.0 and 127 at 1.0 give
// 63.5 at x = 0.5, which rounds to 64.
std::optional<quint64> KTMidiRangeContainer::linearValue(double x) const
{
    if (const auto exact = ktMidiRangeValueEqualToRange(x)) {
        if (!exact->isEnabled())
            return std::nullopt;
        return exact->value();
    }
    const auto bottom = bottomValueFromRange(x);
    const auto top = topValueFromRange(x);
    const bool bottomUsable = bottom && bottom->isEnabled();
    const bool topUsable = top && top->isEnabled();
    if (bottomUsable && topUsable) {
        if (!transitionBetweenValues_)
            return bottom->value();
        const double low = static_cast<double>(bottom->value());
        const double high = static_cast<double>(top->value());
        const double fraction = (x - bottom->rangePosition()) / (top->rangePosition() - bottom->rangePosition());
        return wholeMidiValue(low + fraction * (high - low));
    }
    if (topUsable)
        return top->value();
    if (bottomUsable)
        return bottom->value();
    return std::nullopt;
}

double KTMidiRangeContainer::multiAxialValuesForRangeContainerWithRangeValues(std::span<const double> position) const
{
    // Non-radial containers and undefined distances give -1.0. The first point is the rim and the
    // second is the centre.
    if (containerType_ != ContainerTypeRadial)
        return -1.0;
    const auto ratio = radialDistanceRatio(position);
    if (!ratio)
        return -1.0;
    const double q = *ratio;
    const auto& rim = values_.at(0);
    const auto& centre = values_.at(1);
    // Inside the rim, the value blends from the centre's at q = 0 to the rim's at q = 1. For
    // example, rim 0, centre 127 and q = 0.5 give 63.5, which rounds to 64. Without transitions
    // the centre's value holds, and beyond the rim the rim's value holds.
    if (q >= 0.0 && q <= 1.0) {
        if (!transitionBetweenValues_)
            return static_cast<double>(centre->value());
        // The unsigned difference wraps, and the cast back to signed makes it negative when the
        // centre's value is below the rim's.
        const auto difference = static_cast<qint64>(centre->value() - rim->value());
        const double blended = static_cast<double>(rim->value()) + (1.0 - q) * static_cast<double>(difference);
        return static_cast<double>(wholeMidiValue(blended).value_or(0));
    }
    return static_cast<double>(rim->value());
}

std::optional<double> KTMidiRangeContainer::radialDistanceRatio(std::span<const double> position) const
{
    // Fewer than two points, or fewer than two coordinates, give nothing.
    if (values_.size() < 2) {
        // Every call may log, but a peer's container is asked on every move: limited per second.
        static KTLogRateLimiter tooFewValuesLine;
        tooFewValuesLine.write([](const QString& held) { qCWarning(lcModel).noquote() << "error must have two values" + held; });
        return std::nullopt;
    }
    if (position.size() < 2)
        return std::nullopt;
    const auto& rim = values_.at(0);
    const auto& centre = values_.at(1);
    // Clients keep the centre's y with the origin at the top; positions have it at the bottom.
    const VXPoint centrePoint{centre->radialX(), 1.0 - centre->radialY()};
    // For example, a centre stored at (0.5, 0.25) sits at (0.5, 0.75). The position (0.5, 0.5) is
    // then 0.25 away, and a rim length of 0.5 gives a ratio of 0.5.
    return vxDistanceBetweenPoints(centrePoint, VXPoint{position[0], position[1]}) / rim->length();
}

bool KTMidiRangeContainer::shouldBroadcastForMultiAxialValues(const QList<std::shared_ptr<KTMidiAxisData>>& axes) const
{
    if (containerType_ != ContainerTypeRadial)
        return false;
    // Uses the current positions of the first two axes. With fewer axes, or a null one, the
    // position is empty and nothing is broadcast.
    KTRangePosition position;
    if (axes.size() >= 2 && axes.at(0) && axes.at(1))
        position = {axes.at(0)->currentRangePosition(), axes.at(1)->currentRangePosition()};
    const auto ratio = radialDistanceRatio(rangePositionSpan(position));
    if (!ratio)
        return false;
    if (*ratio >= 0.0 && *ratio <= 1.0)
        return true;
    // Beyond the rim the value is the rim's: worth sending until it has been sent once.
    if (*ratio > 1.0)
        return !isLastValueBroadcasted(values_.at(0)->value());
    return false;
}

// Uses exact floating-point equality; the first match in list order wins.
std::shared_ptr<KTMidiRangeValue> KTMidiRangeContainer::ktMidiRangeValueEqualToRange(double position) const
{
    for (const auto& value : values_) {
        if (value->rangePosition() == position)
            return value;
    }
    return nullptr;
}

// Finds the nearest point strictly below, considering only positions above -1.0; on a tie the
// first in list order wins.
std::shared_ptr<KTMidiRangeValue> KTMidiRangeContainer::bottomValueFromRange(double position) const
{
    std::shared_ptr<KTMidiRangeValue> result;
    double bound = -1.0;
    for (const auto& value : values_) {
        const double p = value->rangePosition();
        if (p < position && p > bound) {
            result = value;
            bound = p;
        }
    }
    return result;
}

// Finds the nearest point strictly above, considering only positions below 2.0; on a tie the first
// in list order wins.
std::shared_ptr<KTMidiRangeValue> KTMidiRangeContainer::topValueFromRange(double position) const
{
    std::shared_ptr<KTMidiRangeValue> result;
    double bound = 2.0;
    for (const auto& value : values_) {
        const double p = value->rangePosition();
        if (p > position && p < bound) {
            result = value;
            bound = p;
        }
    }
    return result;
}

// Returns the point at 1.0, else the nearest one above it, else the highest one below it.
std::shared_ptr<KTMidiRangeValue> KTMidiRangeContainer::topValue() const
{
    if (auto value = ktMidiRangeValueEqualToRange(1.0))
        return value;
    if (auto value = topValueFromRange(1.0))
        return value;
    return bottomValueFromRange(1.0);
}

// Returns the point at 0.0, else the nearest one below it, else the lowest one above it.
std::shared_ptr<KTMidiRangeValue> KTMidiRangeContainer::bottomValue() const
{
    if (auto value = ktMidiRangeValueEqualToRange(0.0))
        return value;
    if (auto value = bottomValueFromRange(0.0))
        return value;
    return topValueFromRange(0.0);
}

// Swaps value and transition time, not positions, between the end points. Nothing happens unless
// there are two distinct ends.
void KTMidiRangeContainer::switchTopAndBottomValues()
{
    const auto bottom = bottomValue();
    const auto top = topValue();
    if (!bottom || !top || bottom == top)
        return;
    const quint64 value = bottom->value();
    const double time = bottom->transitionTime();
    bottom->setValue(top->value());
    bottom->setTransitionTime(top->transitionTime());
    top->setValue(value);
    top->setTransitionTime(time);
}

bool KTMidiRangeContainer::hasValueForRange(double position) const
{
    const auto top = topValue();
    if (position <= (top ? top->rangePosition() : 0.0))
        return true;
    const auto bottom = bottomValue();
    return position >= (bottom ? bottom->rangePosition() : 0.0);
}

// Gives position as a fraction of the span between its neighbouring points, clamped into that
// span. An exact point starts the span up to the next point, or ends it when none lies above, and
// missing neighbours count as 0.0. For example, points at 0.2 and 0.6 and position 0.5 give 0.3 /
// 0.4 = 0.75.
double KTMidiRangeContainer::alignedRangeFromRange(double position) const
{
    const auto positionOf = [](const std::shared_ptr<KTMidiRangeValue>& value) {
        return value ? value->rangePosition() : 0.0;
    };
    double low = 0.0;
    double high = 0.0;
    if (const auto exact = ktMidiRangeValueEqualToRange(position)) {
        if (const auto top = topValueFromRange(position)) {
            low = exact->rangePosition();
            high = top->rangePosition();
        } else {
            low = positionOf(bottomValueFromRange(position));
            high = exact->rangePosition();
        }
    } else {
        low = positionOf(bottomValueFromRange(position));
        high = positionOf(topValueFromRange(position));
    }
    return (std::min(high, std::max(low, position)) - low) / (high - low);
}

double KTMidiRangeContainer::alignedRangeFromRangeNumber(double position) const
{
    return alignedRangeFromRange(position);
}

// A point already held as the same shared object is not added twice.
void KTMidiRangeContainer::addValue(const std::shared_ptr<KTMidiRangeValue>& value)
{
    if (!values_.contains(value))
        values_.append(value);
}

void KTMidiRangeContainer::removeValue(const std::shared_ptr<KTMidiRangeValue>& value)
{
    values_ = VelmoraUtils::arrayByRemovingObject(values_, value);
}

// Compares channel, controller number, signal type and the value points as shared pointers, so
// copies with equal points differ. The identifier, title and container type are not compared.
bool KTMidiRangeContainer::isEqualRange(const KTMidiRangeContainer& other) const
{
    return channel_ == other.channel_ && controllerNumber_ == other.controllerNumber_
           && signalType_ == other.signalType_ && values_ == other.values_;
}

QString KTMidiRangeContainer::stringRepresentationOfControllerNumber(bool withPrefix) const
{
    // Notes show a note name; control and program changes show the number, with an optional
    // prefix; pitch bend shows a fixed word; other signal types show nothing.
    switch (signalType_) {
    case SignalTypeNote:
        return noteStringFromNoteValue(static_cast<qint64>(controllerNumber_));
    case SignalTypeControlChange:
        return withPrefix ? QStringLiteral("CC:%1").arg(controllerNumber_) : QString::number(controllerNumber_);
    case SignalTypeProgramChange:
        return withPrefix ? QStringLiteral("PC:%1").arg(controllerNumber_) : QString::number(controllerNumber_);
    case SignalTypePitchBend:
        return QStringLiteral("Pitch");
    default:
        return QString();
    }
}

QString KTMidiRangeContainer::stringRepresentationOfCurrentValue() const
{
    // A missing current position maps to no value, which is shown as 0. Program change shows the
    // controller number instead of a value.
    const quint64 value = midiValueFromRange(currentRangePosition().value_or(QList<double>())).value_or(0);
    switch (signalType_) {
    case SignalTypeControlChange:
        return QString::number(value);
    case SignalTypeProgramChange:
        return QString::number(controllerNumber_);
    case SignalTypePitchBend:
        return QStringLiteral("Pitch");
    default:
        return QStringLiteral("%1: %2").arg(noteStringFromNoteValue(static_cast<qint64>(controllerNumber_))).arg(value);
    }
}

QString KTMidiRangeContainer::description() const
{
    QString text = QStringLiteral("channel:%1, controllerNumber:%2, VXMIDIControllerSignal:%3, stringRepresentation:%4")
                       .arg(channel_)
                       .arg(controllerNumber_)
                       .arg(int(signalType_))
                       .arg(stringRepresentationOfControllerNumber(true));
    text += QStringLiteral("\nvalues:\n");
    for (const auto& value : values_)
        text += value->description() + QLatin1Char('\n');
    return text;
}

void KTMidiRangeContainer::addSequence(const std::shared_ptr<KTRangeContainerSequence>& sequence)
{
    // Ignores null. The sequence is pointed at this container, which is null when the container is
    // not owned by a shared pointer. A sequence already held is not added twice.
    if (!sequence)
        return;
    sequence->setRangeContainer(weak_from_this().lock());
    if (!sequences_.contains(sequence))
        sequences_.append(sequence);
}

void KTMidiRangeContainer::stopAllSequences()
{
    // The list is emptied before any stopPlayback() call, so anything a stop reaches sees no
    // sequences left, and this loop walks its own copy.
    const auto running = std::exchange(sequences_, {});
    for (const auto& sequence : running)
        sequence->stopPlayback();
}

void KTMidiRangeContainer::setLastValueBroadcasted(quint64 value)
{
    lastValueBroadcasted_ = value;
    // Sets the flag that separates a stored value from the blank marker kNothingBroadcasted.
    hasLastValueBroadcasted_ = true;
}
