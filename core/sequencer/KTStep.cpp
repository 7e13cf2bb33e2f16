#include "KTStep.h"

#include "KTSequencerDictionary.h"

namespace {

const QString kStepLength = QStringLiteral("length");
const QString kCcNumberOrNote = QStringLiteral("ccNumberOrNote");
const QString kStepValue = QStringLiteral("value");
const QString kStartQN = QStringLiteral("startQN");
const QString kShape = QStringLiteral("shape");

// The number a step reads when its dictionary names none.
constexpr quint8 kDefaultReadCcNumberOrNote = 20;

}  // namespace

QVariantMap KTStep::dictionary() const
{
    // Bytes are written as unsigned int, the narrowest number the dictionary readers take.
    return {
        {kStepLength, static_cast<uint>(length_)},
        {kCcNumberOrNote, static_cast<uint>(ccNumberOrNote_.value)},
        {kStepValue, static_cast<uint>(value_)},
        {kStartQN, static_cast<quint64>(startQN_)},
    };
}

void KTStep::initFromDictionary(const QVariantMap& dictionary)
{
    copyValuesFromDictionary(dictionary, {}, false);
}

void KTStep::copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues, bool forceNewID)
{
    using namespace KTSequencerDictionary;
    length_ = static_cast<KTMIDINoteLength>(byteForKey(dictionary, kStepLength).value_or(KTMIDINoteLength16th));
    setValue(byteForKey(dictionary, kStepValue).value_or(0));
    // Any number but 1 and 2 is the plain shape, so an odd one is no error worth a line.
    const auto shape = KTPeerDictionary::presentValue(dictionary, kShape);
    const auto shapeNumber = shape ? KTPeerDictionary::strictUnsignedValue(*shape, 2) : std::nullopt;
    shape_ = static_cast<KTSequencerStepShape>(shapeNumber.value_or(0));
    ccNumberOrNote_ = KTCCOrNote(byteForKey(dictionary, kCcNumberOrNote).value_or(kDefaultReadCcNumberOrNote));
    startQN_ = unsignedForKey(dictionary, kStartQN).value_or(0);
}

void KTStep::setValue(quint8 value)
{
    value_ = value;
    // A copy, so a callback that installs another block does not destroy the one running.
    if (const ChangeBlock block = changeBlock_)
        block(*this, {{kStepValue, static_cast<uint>(value)}});
}
