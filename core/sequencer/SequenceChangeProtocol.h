#pragma once
// What an owner of sequences can be told about changes to them: a sequence added or removed, a
// step, length or speed changed, the arpeggio's parameters changed. The sequence player is the
// one implementation, and it accepts every call without acting on it yet.

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class KTMIDISequence;

class SequenceChangeProtocol {
public:
    virtual ~SequenceChangeProtocol() = default;

    virtual void arpParamsDidChange() = 0;
    virtual void addSequence(const std::shared_ptr<KTMIDISequence>& sequence) = 0;
    virtual void changeSequenceStepForSequenceID(const std::optional<QString>& sequenceID, qint64 stepIndex,
                                                 const std::optional<QVariantMap>& change) = 0;
    virtual void changeSequenceLengthForSequenceID(const std::optional<QString>& sequenceID, quint8 length) = 0;
    virtual void changeSequenceSpeedForSequenceID(const std::optional<QString>& sequenceID, quint8 speed) = 0;
    virtual void removeSequence(const std::optional<QString>& sequenceID) = 0;
};
