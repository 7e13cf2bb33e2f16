#include "KTMatrixSequences.h"

#include "KTMatrixSequence.h"
#include "KTSequencerDictionary.h"
#include "KTSerializableUtils.h"

namespace {

const QString kSequences = QStringLiteral("sequences");

}  // namespace

std::shared_ptr<KTMatrixSequences> KTMatrixSequences::fromDictionary(const QVariantMap& dictionary)
{
    std::shared_ptr<KTMatrixSequences> sequences(new KTMatrixSequences);
    sequences->initFromDictionary(dictionary);
    return sequences;
}

KTMatrixSequences::~KTMatrixSequences() = default;

QVariantMap KTMatrixSequences::dictionary() const
{
    return {{kSequences, KTSerializableUtils::dictionaryArrayFromKTSeralizableArray(sequences_)}};
}

void KTMatrixSequences::initFromDictionary(const QVariantMap& dictionary)
{
    copyValuesFromDictionary(dictionary, {}, false);
}

void KTMatrixSequences::copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues,
                                                 bool forceNewID)
{
    const auto list = KTSequencerDictionary::dictionaryListForKey(dictionary, kSequences);
    sequences_ = list ? KTPeerDictionary::recordsFromList<KTMatrixSequence>(*list, kSequences, KTMatrixSequence::fromDictionary)
                      : QList<std::shared_ptr<KTMatrixSequence>>();
}
