/*
 * Holds the rows of a matrix and reads them from a "sequences" list of row dictionaries. Reading
 * builds the rows one at a time into a local list, adding up their steps against
 * KTInputLimits::kMaxMatrixSteps. Only when the whole list fits is it swapped in, so a refused
 * read leaves the earlier rows untouched.
 */
#include "KTMatrixSequences.h"

#include "KTInputLimits.h"
#include "KTLog.h"
#include "KTMIDISequence.h"
#include "KTMatrixSequence.h"
#include "KTSequencerDictionary.h"
#include "KTSerializableUtils.h"

#include <algorithm>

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
    // An absent or unusable list reads as an empty matrix, so the rows held before are replaced by
    // none.
    const auto list = KTSequencerDictionary::dictionaryListForKey(dictionary, kSequences);
    QList<std::shared_ptr<KTMatrixSequence>> sequences;
    if (list) {
        // Counted row by row as they are read: past the budget nothing more is built, and the
        // rows held before stay.
        quint64 steps = 0;
        for (const QVariant& element : *list) {
            auto row = KTMatrixSequence::fromDictionary(*KTPeerDictionary::dictionaryValue(element));
            // A row counts as at least 1 even with no steps, so a long list of empty rows still
            // reaches the budget. For example, rows of 64, 0 and 16 steps count 64 + 1 + 16 = 81.
            steps += std::max<quint64>(1, static_cast<quint64>(row->stepSequence()->steps().size()));
            if (steps > KTInputLimits::kMaxMatrixSteps) {
                qCWarning(lcSequencer).noquote()
                    << QStringLiteral("refused a matrix of %1 rows: its first %2 rows already build more than %3 steps; "
                                      "the matrix keeps its %4 rows")
                           .arg(list->size())
                           .arg(sequences.size() + 1)
                           .arg(KTInputLimits::kMaxMatrixSteps)
                           .arg(sequences_.size());
                return;
            }
            sequences.append(std::move(row));
        }
    }
    sequences_ = sequences;
}
