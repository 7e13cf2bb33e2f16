/*
 * Keeps a step sequence's state and turns edits into change dictionaries for its one owner. Each
 * step reports its own edits through stepChangeBlock_, which finds that step's index and wraps the
 * change as a "Steps" entry before sendChange passes it on. The setters for length and note
 * length, and setting a note on every step, send their messages the same way. Position changes go
 * instead to a list of observer containers, one per registrar, which is pruned once an observer
 * has gone. Reading a dictionary goes through the setters, so it sends messages too, and then
 * rebuilds the steps when the read list does not match length.
 */
#include "KTMIDISequence.h"

#include "KTInputLimits.h"
#include "KTSequencerDictionary.h"
#include "StringExtraction.h"

#include <QVariantList>

#include <algorithm>

namespace {

const QString kSequenceUUID = QStringLiteral("UUID");
const QString kPlayTickLength = QStringLiteral("playTickLength");
const QString kSequenceColor = QStringLiteral("color");
const QString kSequenceLength = QStringLiteral("length");
const QString kNoteLength = QStringLiteral("noteLength");
const QString kSteps = QStringLiteral("steps");
// Keys of the change messages sent to sequenceChangeBlock. kChangeNote is the key inside each
// step's change when every step gets a new note.
const QString kChangeLength = QStringLiteral("Length");
const QString kChangeSpeed = QStringLiteral("Speed");
const QString kChangeSteps = QStringLiteral("Steps");
const QString kChangeStepIndex = QStringLiteral("StepIndex");
const QString kChangeChange = QStringLiteral("Change");
const QString kChangeNote = QStringLiteral("note");

// One element of a "Steps" list: the step's index in steps_, widened to qint64 for the variant,
// and its change.
QVariantMap stepEntry(qsizetype index, const QVariantMap& change)
{
    return {{kChangeStepIndex, static_cast<qint64>(index)}, {kChangeChange, change}};
}

}  // namespace

// self_ is initialised first so that the lambda below can take a weak pointer to it.
KTMIDISequence::KTMIDISequence() : self_(std::make_shared<KTMIDISequence*>(this))
{
    stepChangeBlock_ = [weakSelf = std::weak_ptr<KTMIDISequence*>(self_)](KTStep& step, const QVariantMap& change) {
        if (const auto self = weakSelf.lock())
            (*self)->forwardStepChange(step, change);
    };
    // The forwarding block must be set before this call: the kDefaultLength (64) steps made here
    // get it installed and report from the start.
    makeFreshSteps();
}

KTMIDISequence::~KTMIDISequence() = default;

QVariantMap KTMIDISequence::dictionary() const
{
    // Each step's own dictionary, in list order, so the entry at index i reads back as step i.
    QVariantList steps;
    steps.reserve(steps_.size());
    for (const auto& step : steps_)
        steps.append(step->dictionary());
    return {
        {kSequenceUUID, StringExtraction::representativeString(identifier_)},
        {kPlayTickLength, static_cast<uint>(playTickLength_)},
        {kSequenceColor, color_.hxValue()},
        {kSequenceLength, length_},
        {kNoteLength, static_cast<uint>(noteLength_)},
        {kSteps, steps},
    };
}

void KTMIDISequence::initFromDictionary(const QVariantMap& dictionary)
{
    // An empty exclusion list, and forceNewID true: any "UUID" entry is ignored and a fresh
    // identifier is made.
    copyValuesFromDictionary(dictionary, {}, true);
}

void KTMIDISequence::copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues,
                                              bool forceNewID)
{
    using namespace KTSequencerDictionary;
    // Stays empty when a new identifier is forced, when "UUID" is absent, or when the text parses
    // to the null UUID. Each of these cases falls back to createUuid().
    std::optional<QUuid> identifier;
    if (!forceNewID) {
        if (const auto text = KTPeerDictionary::textForKey(dictionary, kSequenceUUID)) {
            const QUuid parsed = QUuid::fromString(*text);
            if (!parsed.isNull())
                identifier = parsed;
        }
    }
    identifier_ = identifier.value_or(QUuid::createUuid());
    // This retimes the old steps, which are replaced below. Read steps keep the timing in their
    // own dictionaries, and only fresh steps are timed from this value (6 ticks when the key is
    // missing).
    setPlayTickLength(static_cast<KTMIDINoteLength>(byteForKey(dictionary, kPlayTickLength).value_or(KTMIDINoteLength16th)));
    color_ = colorForKey(dictionary, kSequenceColor, KTColor::hx_colorWithHexString(QLatin1String(kDefaultColor)));
    // Reading makes this many steps, so a number past the limit counts as unusable.
    setLength(KTPeerDictionary::strictUnsignedForKey(dictionary, kSequenceLength, KTInputLimits::kMaxSequenceSteps)
                  .value_or(kDefaultReadLength));
    // setLength and setNoteLength have each sent a message to the owner by now, before the steps
    // change.
    setNoteLength(static_cast<KTMIDINoteLength>(byteForKey(dictionary, kNoteLength).value_or(KTMIDINoteLength16th)));

    // A list of another size than length would be replaced by fresh steps below, so it is not read.
    QList<std::shared_ptr<KTStep>> steps;
    const auto list = dictionaryListForKey(dictionary, kSteps);
    // For example, a length of 16 with a list of 15 dictionaries reads nothing, and 16 fresh steps
    // are made.
    if (list && static_cast<quint64>(list->size()) == length_)
        steps = KTPeerDictionary::recordsFromList<KTStep>(*list, kSteps, KTSerializeableFromDictionary<KTStep>);
    // Read steps get the sequence's forwarding block, so their later edits are reported like those
    // of fresh steps.
    for (const auto& step : steps)
        step->setChangeBlock(stepChangeBlock_);
    steps_ = steps;
    // This covers an absent list and any read that did not yield exactly length steps. In either
    // case none of the read steps is kept.
    if (static_cast<quint64>(steps_.size()) != length_)
        makeFreshSteps();
}

void KTMIDISequence::registerForPositionChange(const std::shared_ptr<void>& registrar,
                                               KTSequenceChangeOservationContainer::PositionBlock sequencePositionDidChange)
{
    // Null when the registrar already has a container, so the new callback is dropped.
    if (const auto container = containerForNewRegistrar(registrar))
        container->setSequencePositionDidChange(std::move(sequencePositionDidChange));
}

void KTMIDISequence::registerForChanges(const std::shared_ptr<void>& registrar,
                                        KTSequenceChangeOservationContainer::StepBlock sequenceStepDidStart,
                                        KTSequenceChangeOservationContainer::StepBlock sequenceStepDidFinish)
{
    if (const auto container = containerForNewRegistrar(registrar)) {
        container->setSequenceStepDidStart(std::move(sequenceStepDidStart));
        container->setSequenceStepDidFinish(std::move(sequenceStepDidFinish));
    }
}

void KTMIDISequence::removeRegistrationForTempoChanges(const std::shared_ptr<void>& registrar)
{
    // Matches by the live observer pointer. A container whose observer has gone never matches and
    // is left for setPosition to drop.
    const auto found = std::find_if(registeredUIObjects_.begin(), registeredUIObjects_.end(), [&](const auto& container) {
        const auto observer = container->observer();
        return observer && observer == registrar;
    });
    if (found != registeredUIObjects_.end())
        registeredUIObjects_.erase(found);
}

void KTMIDISequence::setNoteValueToAllSteps(quint8 noteValue)
{
    QVariantList entries;
    entries.reserve(steps_.size());
    // One change dictionary is shared by every entry; only each step's index differs.
    const QVariantMap change{{kChangeNote, static_cast<uint>(noteValue)}};
    for (qsizetype i = 0; i < steps_.size(); ++i) {
        // With no steps at all, the message below still goes out, carrying an empty list.
        steps_.at(i)->setCcNumberOrNote(KTCCOrNote(noteValue));
        entries.append(stepEntry(i, change));
    }
    sendChange({{kChangeSteps, entries}});
}

void KTMIDISequence::setPlayTickLength(KTMIDINoteLength playTickLength)
{
    playTickLength_ = playTickLength;
    retimeSteps();
}

void KTMIDISequence::setPosition(quint64 position)
{
    position_ = position;
    // A snapshot: a callback may register or remove observers while we go through them.
    const auto containers = registeredUIObjects_;
    // Gone observers are only noted here and are removed after the loop, so the snapshot being
    // walked stays unchanged.
    QList<const KTSequenceChangeOservationContainer*> gone;
    for (const auto& container : containers) {
        if (!container->observer()) {
            gone.append(container.get());
            continue;
        }
        if (const auto block = container->sequencePositionDidChange())
            block(*this, position_);
    }
    if (!gone.isEmpty()) {
        // Removes by container identity from the live list, so containers added by a callback
        // during the loop are kept.
        registeredUIObjects_.removeIf([&gone](const auto& container) { return gone.contains(container.get()); });
    }
}

void KTMIDISequence::setLength(quint64 length)
{
    length_ = length;
    sendChange({{kChangeLength, length}});
}

void KTMIDISequence::setNoteLength(KTMIDINoteLength noteLength)
{
    noteLength_ = noteLength;
    sendChange({{kChangeSpeed, static_cast<uint>(noteLength)}});
}

void KTMIDISequence::forwardStepChange(KTStep& step, const QVariantMap& change)
{
    // Found by address, since a step reports itself by reference. A step no longer in steps_,
    // after setSteps or a rebuild, reports nothing.
    const auto found = std::find_if(steps_.cbegin(), steps_.cend(), [&step](const auto& held) { return held.get() == &step; });
    if (found == steps_.cend())
        return;
    // The index is the step's place in steps_; for example, the third step gives StepIndex 2.
    sendChange({{kChangeSteps, QVariantList{stepEntry(found - steps_.cbegin(), change)}}});
}

void KTMIDISequence::sendChange(const QVariantMap& change)
{
    // A copy, so an owner that swaps its callback from inside it does not destroy the one running.
    if (const SequenceChangeBlock block = sequenceChangeBlock_)
        block(*this, change);
}

void KTMIDISequence::makeFreshSteps()
{
    steps_.clear();
    steps_.reserve(static_cast<qsizetype>(length_));
    // A length of 0 leaves the list empty.
    for (quint64 i = 0; i < length_; ++i) {
        auto step = std::make_shared<KTStep>();
        step->setChangeBlock(stepChangeBlock_);
        steps_.append(step);
    }
    // Fresh steps are timed here. With a playTickLength of 6, step 3 starts at 18 and lasts 6.
    retimeSteps();
}

void KTMIDISequence::retimeSteps()
{
    // Only the steps that exist: after the length or steps setter the list can be shorter than length.
    const quint64 count = std::min<quint64>(length_, static_cast<quint64>(steps_.size()));
    for (quint64 i = 0; i < count; ++i) {
        const auto& step = steps_.at(static_cast<qsizetype>(i));
        step->setLength(playTickLength_);
        step->setStartQN(i * playTickLength_);
    }
}

std::shared_ptr<KTSequenceChangeOservationContainer> KTMIDISequence::containerForNewRegistrar(
    const std::shared_ptr<void>& registrar)
{
    const bool registered = std::any_of(registeredUIObjects_.cbegin(), registeredUIObjects_.cend(), [&](const auto& container) {
        const auto observer = container->observer();
        return observer && observer == registrar;
    });
    if (registered)
        return nullptr;
    auto container = std::make_shared<KTSequenceChangeOservationContainer>();
    // Appended at the end, so observers hear of position changes in the order they registered.
    container->setObserver(registrar);
    registeredUIObjects_.append(container);
    return container;
}
