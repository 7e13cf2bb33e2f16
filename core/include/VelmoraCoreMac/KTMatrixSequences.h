#pragma once
// The rows of a matrix: a list of matrix sequences in their dictionary form {"sequences": [...]}.
// Made only from a dictionary; an absent or unusable list reads as no rows. Main thread only.

#include "KTSerializeable.h"
#include "VelmoraCoreMacExport.h"

#include <QList>

#include <memory>

class KTMatrixSequence;

class VELMORA_EXPORT KTMatrixSequences : public KTSerializeable {
public:
    static std::shared_ptr<KTMatrixSequences> fromDictionary(const QVariantMap& dictionary);
    ~KTMatrixSequences() override;

    QVariantMap dictionary() const override;
    void initFromDictionary(const QVariantMap& dictionary) override;
    using KTSerializeable::copyValuesFromDictionary;
    // Replaces the rows by those read from "sequences"; a list holding anything but dictionaries
    // reads as no rows. Rows that build more than KTInputLimits::kMaxMatrixSteps steps in all are
    // refused with a log line, and the rows held stay. excludeValues and forceNewID are unused.
    void copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues,
                                  bool forceNewID) override;

    const QList<std::shared_ptr<KTMatrixSequence>>& sequences() const { return sequences_; }
    void setSequences(const QList<std::shared_ptr<KTMatrixSequence>>& sequences) { sequences_ = sequences; }

private:
    KTMatrixSequences() = default;

    QList<std::shared_ptr<KTMatrixSequence>> sequences_;
};
