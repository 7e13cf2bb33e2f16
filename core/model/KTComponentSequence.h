#pragma once
// A recorder of a control's positions on the sequence clock: each recorded slice keeps the time
// since the previous one, so the recording can be played back as it was made.

#include "KTSequence.h"

#include <QString>

class KTMidiAxisDataWrapper;
class KTMidiAxisData;

class KTComponentSequence : public KTSequence {
public:
    // Repeats when played.
    static std::shared_ptr<KTComponentSequence> sequenceWithDataWrapper(
        const std::shared_ptr<KTMidiAxisDataWrapper>& dataWrapper, const std::shared_ptr<KTMidiAxisData>& axisData);
    static std::shared_ptr<KTComponentSequence> sequenceWithDataWrapper(
        const std::shared_ptr<KTMidiAxisDataWrapper>& dataWrapper, const std::shared_ptr<KTMidiAxisData>& axisData,
        bool autoRepeats);

    void startRecording();
    // No position records a pause that keeps the time since the last position.
    void addPosition(const std::optional<QList<double>>& position);
    void stopRecording();

    std::shared_ptr<KTMidiAxisDataWrapper> dataWrapper() const { return locked(dataWrapper_).lock(); }
    void setDataWrapper(const std::shared_ptr<KTMidiAxisDataWrapper>& dataWrapper) { setLocked(dataWrapper_, dataWrapper); }
    std::shared_ptr<KTMidiAxisData> axisData() const { return locked(axisData_).lock(); }
    void setAxisData(const std::shared_ptr<KTMidiAxisData>& axisData) { setLocked(axisData_, axisData); }
    std::shared_ptr<KTComponentSequence> parent() const { return locked(parent_).lock(); }
    void setParent(const std::shared_ptr<KTComponentSequence>& parent) { setLocked(parent_, parent); }

    QString description() const;

private:
    std::weak_ptr<KTMidiAxisDataWrapper> dataWrapper_;
    std::weak_ptr<KTMidiAxisData> axisData_;
    std::weak_ptr<KTComponentSequence> parent_;
};
