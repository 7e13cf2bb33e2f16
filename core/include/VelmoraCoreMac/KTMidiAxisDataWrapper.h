#pragma once
// One control of a client's configuration: its axes by axis number, the multi-axial containers
// fed by several axes at once, and the observers of its positions. Range commands address it by
// numericID.
//
// Threads: main thread. Transitions of its containers run on the playback thread and reach the
// wrapper only through the axes' weak wrapper().

#include "KTMIDIAxisObservationContainer.h"
#include "KTRangePosition.h"
#include "KTSerializeable.h"
#include "VelmoraCoreMacExport.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <limits>
#include <memory>
#include <optional>

class KTMidiAxisData;
class KTMidiRangeContainer;
class KTSequence;

// Observed by the transport managers; nothing posts it.
inline constexpr char NotificationDataWrapperChangeValue[] = "NotificationDataWrapperChangeValue";

class VELMORA_EXPORT KTMidiAxisDataWrapper : public KTSerializeable, public std::enable_shared_from_this<KTMidiAxisDataWrapper> {
public:
    // What indexOfAxisData() answers for an axis the wrapper does not hold.
    static constexpr qint64 NotFound = std::numeric_limits<qint64>::max();
    // broadcastPolicy: which containers are worth sending after a move. Any other value selects none.
    enum BroadcastPolicy : qint64 {
        BroadcastPolicyChangedValues = 0,  // those whose MIDI value changed since the previous position
        BroadcastPolicyWithinRange = 1,    // those whose bottom and top points enclose the position
        BroadcastPolicyAll = 2,            // all; the transport managers also send repeated values
    };
    // Whether a policy keeps a container; changed() and withinRange() are asked only by the policy
    // that needs them.
    template <class Changed, class WithinRange>
    static bool policySelects(qint64 policy, Changed changed, WithinRange withinRange)
    {
        switch (policy) {
        case BroadcastPolicyChangedValues:
            return changed();
        case BroadcastPolicyWithinRange:
            return withinRange();
        case BroadcastPolicyAll:
            return true;
        default:
            return false;
        }
    }
    // One MIDI value per container of an axis; nothing where the container has no value there.
    using MidiValues = QList<std::optional<quint64>>;

    KTMidiAxisDataWrapper() = default;
    KTMidiAxisDataWrapper(const KTMidiAxisDataWrapper&) = delete;
    KTMidiAxisDataWrapper& operator=(const KTMidiAxisDataWrapper&) = delete;

    // "%u" of a random 32-bit number.
    static QString generateUUID();
    static std::shared_ptr<KTMidiAxisDataWrapper> midiAxisWrapperWithAxisArray(
        const QList<std::shared_ptr<KTMidiAxisData>>& axes);
    static std::shared_ptr<KTMidiAxisDataWrapper> midiAxisWithNumberOfAxes(quint64 count);

    QVariantMap dictionary() const override;
    void initFromDictionary(const QVariantMap& dictionary) override;
    // Reads the dictionary into this wrapper, leaving out the keys named in excludeValues (a
    // "outer.inner" entry removes a key one level down). The wrapper object and its observers
    // stay; its axes and multi-axial containers are replaced by new ones, and the transitions
    // of the replaced containers are stopped. forceNewID gives it a new uuid and keeps numericID.
    using KTSerializeable::copyValuesFromDictionary;
    void copyValuesFromDictionary(const QVariantMap& dictionary, const QStringList& excludeValues,
                                  bool forceNewID) override;
    // Same uuid and numericID, new axes and containers, no observers.
    std::shared_ptr<KTMidiAxisDataWrapper> copy() const;
    std::shared_ptr<KTMidiAxisDataWrapper> copyWithNewUUID(bool newUUID) const;
    bool isEqualToDataWrapper(const KTMidiAxisDataWrapper& other) const;
    bool isEqualChannelDataToDataWrapper(const KTMidiAxisDataWrapper& other) const;

    const QList<std::shared_ptr<KTMidiAxisData>>& midiAxis() const { return midiAxis_; }
    // Clears the wrapper of the old axes and becomes the wrapper of the new ones.
    void setMidiAxis(const QList<std::shared_ptr<KTMidiAxisData>>& axes);
    quint64 numberOfAxes() const { return static_cast<quint64>(midiAxis_.size()); }
    std::shared_ptr<KTMidiAxisData> midiAxisForIndex(quint64 axisNumber) const;
    qint64 indexOfAxisData(const std::shared_ptr<KTMidiAxisData>& axis) const;

    QList<double> currentRangePosition() const;
    double currentRangePositionForAxisNumber(quint64 axisNumber) const;
    double previousRangePositionForAxisNumber(quint64 axisNumber) const;
    void setPreviousRangePosition(double position, quint64 axisNumber);
    // One position of a range command: moves that axis (when there is one), refreshes every
    // multi-axial container and calls the observers. A position that is not finite changes nothing.
    void setCurrentRangePosition(double position, quint64 axisNumber, bool broadcastChange);
    void inverseCurrentRangePositionForAxisNumber(quint64 axisNumber, bool broadcastChange);
    void setCurrentRangePositionForAllAxes(const QList<double>& positions, bool broadcastChange, bool setAsBroadcasted);
    void setCurrentRangePositionForAllAxes(const QList<double>& positions, bool broadcastChange);
    void syncPreviousRangePositionWithCurrentRangePosition();
    QList<std::shared_ptr<KTMidiAxisData>> axisThatCurrentPointIsDifferentFromPreviousPoint() const;

    // The observer is held weakly; the block is called on the main thread once per position
    // change of an axis (not per transition step) until the observer is gone.
    void registerForRangePositionChange(const std::shared_ptr<void>& observer, KTMIDIAxisObservationContainer::Block block);
    void broadcastChangeForAxisNumber(quint64 axisNumber);

    void addMultiAxialRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                                     const QList<std::shared_ptr<KTMidiAxisData>>& axies);
    void removeMultiAxialRangeContainerAtIndex(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer);
    QList<std::shared_ptr<KTMidiAxisData>> axisWithUUIDStrings(const QStringList& uuids) const;
    static QList<double> rangeValueForAxies(const QList<std::shared_ptr<KTMidiAxisData>>& axies);
    static QList<double> previousRangeValueForAxies(const QList<std::shared_ptr<KTMidiAxisData>>& axies);
    QList<double> rangeValuesForRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer) const;

    std::shared_ptr<KTMidiRangeContainer> containerWithController(quint64 controllerNumber, quint64 channel,
                                                                  quint8 signalType) const;
    QList<std::shared_ptr<KTMidiRangeContainer>> noteMIDIRanges() const;
    QList<std::shared_ptr<KTMidiRangeContainer>> controllerMIDIRanges() const;
    QList<std::shared_ptr<KTMidiRangeContainer>> allMIDIRanges() const;

    // Broadcast selection under broadcastPolicy (nothing in the system calls these; the transport
    // managers apply policy 2 themselves). A missing axis, or one without containers, selects none.
    QList<std::shared_ptr<KTMidiRangeContainer>> rangeContainersThatShouldBeBroadcastedForAxis(quint64 axisNumber) const;
    // Whether that selection holds anything.
    bool shouldBroadcastValueForAxis(quint64 axisNumber) const;
    // The multi-axial containers worth sending, in order, each once.
    QList<std::shared_ptr<KTMidiRangeContainer>> multiAxialRangeContainersThatShouldBeBroadcasted() const;
    // The disc test of the first radial multi-axial container: whether the position of the axes it
    // names lies on its disc. False without such a container or when it names fewer than two axes.
    bool shouldBroadcastForMultiAxialValues() const;
    // For each axis, the MIDI values of its containers at the location's number for that axis
    // (one number per axis, in axis order); axes past the end of the location are left out.
    QList<MidiValues> midiValuesForLocation(const QList<double>& location) const;
    QList<MidiValues> midiValuesForCurrentLocation() const;

    // Stops every transition of the wrapper's containers; for a wrapper that leaves its
    // configuration (replaced, updated, deleted, client gone).
    void stopAllSequences();

    QString description() const;

    const QList<std::shared_ptr<KTMIDIAxisObservationContainer>>& observers() const { return observers_; }
    void setObservers(const QList<std::shared_ptr<KTMIDIAxisObservationContainer>>& observers) { observers_ = observers; }
    // Made on first read when the wrapper has none.
    QString uuid() const;
    void setUuid(const QString& uuid) { uuid_ = uuid; }
    quint64 numericID() const { return numericID_; }
    void setNumericID(quint64 numericID) { numericID_ = numericID; }
    qint64 broadcastPolicy() const { return broadcastPolicy_; }
    void setBroadcastPolicy(qint64 policy) { broadcastPolicy_ = policy; }
    qint64 broadcastPriority() const { return broadcastPriority_; }
    void setBroadcastPriority(qint64 priority) { broadcastPriority_ = priority; }
    const QList<std::shared_ptr<KTSequence>>& sequences() const { return sequences_; }
    void setSequences(const QList<std::shared_ptr<KTSequence>>& sequences) { sequences_ = sequences; }
    const QList<std::shared_ptr<KTMidiRangeContainer>>& multiAxialRangeContainers() const
    {
        return multiAxialRangeContainers_;
    }
    void setMultiAxialRangeContainers(const QList<std::shared_ptr<KTMidiRangeContainer>>& containers)
    {
        multiAxialRangeContainers_ = containers;
    }

private:
    void refreshMultiAxialRangeContainers(bool broadcastChange);
    // rangeValuesForRangeContainer() into a buffer of the caller (no allocation for up to four axes).
    void rangePositionForRangeContainer(const KTMidiRangeContainer& rangeContainer, KTRangePosition& position) const;
    QList<std::shared_ptr<KTMidiRangeContainer>> joinedAxisRanges(
        QList<std::shared_ptr<KTMidiRangeContainer>> (KTMidiAxisData::*ranges)() const) const;

    QList<std::shared_ptr<KTMidiAxisData>> midiAxis_;
    QList<std::shared_ptr<KTMIDIAxisObservationContainer>> observers_;
    mutable std::optional<QString> uuid_;
    quint64 numericID_ = 0;
    qint64 broadcastPolicy_ = 0;
    qint64 broadcastPriority_ = 0;
    QList<std::shared_ptr<KTSequence>> sequences_;
    QList<std::shared_ptr<KTMidiRangeContainer>> multiAxialRangeContainers_;
};

Q_DECLARE_METATYPE(std::shared_ptr<KTMidiAxisDataWrapper>)
