/*
 * Reads and writes one matrix row: a range container, a step sequence and a colour, each under its
 * own dictionary key. fromDictionary is the only way to create a row. It builds an empty row and
 * fills it through copyValuesFromDictionary. That method replaces each member with a newly made
 * object, read from its sub-dictionary when one is present and a default otherwise.
 */
#include "KTMatrixSequence.h"

#include "KTMIDISequence.h"
#include "KTMidiRangeContainer.h"
#include "KTSequencerDictionary.h"

namespace {

const QString kRangeContainer = QStringLiteral("rangeContainer");
const QString kStepSequence = QStringLiteral("stepSequence");
const QString kMatrixColor = QStringLiteral("color");

// The controller a matrix row drives when its dictionary names none.
constexpr quint64 kDefaultChannel = 0;
constexpr quint64 kDefaultControllerNumber = 20;

}  // namespace

std::shared_ptr<KTMatrixSequence> KTMatrixSequence::fromDictionary(const QVariantMap& dictionary)
{
    // Plain new, because the constructor is private and make_shared cannot reach it.
    std::shared_ptr<KTMatrixSequence> sequence(new KTMatrixSequence);
    sequence->initFromDictionary(dictionary);
    return sequence;
}

KTMatrixSequence::~KTMatrixSequence() = default;

QVariantMap KTMatrixSequence::dictionary() const
{
    QVariantMap dictionary;
    if (rangeContainer_)
        dictionary.insert(kRangeContainer, rangeContainer_->dictionary());
    if (stepSequence_)
        dictionary.insert(kStepSequence, stepSequence_->dictionary());
    dictionary.insert(kMatrixColor, color_.hxValue());
    return dictionary;
}

void KTMatrixSequence::initFromDictionary(const QVariantMap& dictionary)
{
    copyValuesFromDictionary(dictionary, {}, false);
}

void KTMatrixSequence::copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues,
                                                bool forceNewID)
{
    const auto container = KTPeerDictionary::dictionaryForKey(dictionary, kRangeContainer);
    rangeContainer_ = container ? KTMidiRangeContainer::midiRangeFromDictionary(*container)
                                : KTMidiRangeContainer::containerWithChannel(kDefaultChannel, kDefaultControllerNumber, false);
    const auto sequence = KTPeerDictionary::dictionaryForKey(dictionary, kStepSequence);
    stepSequence_ = sequence ? KTSerializeableFromDictionary<KTMIDISequence>(*sequence) : std::make_shared<KTMIDISequence>();
    // A missing or unreadable colour gives red, which differs from a step sequence's own default
    // colour.
    color_ = KTSequencerDictionary::colorForKey(dictionary, kMatrixColor, KTColor::redColor());
}
