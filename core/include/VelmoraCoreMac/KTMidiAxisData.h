#pragma once
// One axis of a control: its position (0.0 to 1.0) and the range containers it moves. Setting the
// position moves every container at once, or along a timed transition when the point lying
// exactly at the new position asks for one.
//
// Threads: main thread, except that transitions started here call back on the playback thread;
// those callbacks read wrapper(), which is therefore guarded.

#include "KTSerializeable.h"
#include "VelmoraCoreMacExport.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class KTMidiRangeContainer;
class KTMidiAxisDataWrapper;

// Observed by the transport managers; nothing posts it.
inline constexpr char NotificationAxisChangeValue[] = "NotificationAxisChangeValue";

class VELMORA_EXPORT KTMidiAxisData : public KTSerializeable, public std::enable_shared_from_this<KTMidiAxisData> {
public:
    KTMidiAxisData() = default;
    KTMidiAxisData(const KTMidiAxisData&) = delete;
    KTMidiAxisData& operator=(const KTMidiAxisData&) = delete;

    static std::shared_ptr<KTMidiAxisData> axisDataFromDictionary(const QVariantMap& dictionary);
    static std::shared_ptr<KTMidiAxisData> axisWithRangeContainers(
        const QList<std::shared_ptr<KTMidiRangeContainer>>& rangeContainers);
    // Channel 1, the controller, points 0.0 -> 0 and 1.0 -> 127.
    static std::shared_ptr<KTMidiAxisData> axisDataWithCC(quint64 controllerNumber);
    static std::shared_ptr<KTMidiAxisData> createAxisDataWithCC(quint64 controllerNumber);

    QVariantMap dictionary() const override;
    void initFromDictionary(const QVariantMap& dictionary) override;
    // No wrapper; a new identifier when this axis has none.
    std::shared_ptr<KTMidiAxisData> copy() const;

    bool isEqualData(const KTMidiAxisData& other) const;
    std::shared_ptr<KTMidiRangeContainer> containerWithController(quint64 controllerNumber, quint64 channel,
                                                                  quint8 signalType) const;
    void addRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer);
    void removeRangeContainerAtIndex(quint64 index);
    QList<std::shared_ptr<KTMidiRangeContainer>> noteMIDIRanges() const;
    QList<std::shared_ptr<KTMidiRangeContainer>> controllerMIDIRanges() const;
    QList<std::shared_ptr<KTMidiRangeContainer>> allMIDIRanges() const;

    // Moves every container (a position that is not finite is refused): a container whose point lies exactly at the position with a
    // transition time glides there from the axis' old position; the others take it at once.
    // setAsBroadcasted (without broadcastChange) records each container's value at the position
    // as sent, without sending it.
    void setCurrentRangePosition(double position, bool broadcastChange, bool setAsBroadcasted);
    void setCurrentRangePosition(double position, bool broadcastChange);
    // False, with a rate-limited line, for a position that is not finite: such a move is dropped.
    static bool acceptsPosition(double position);
    void syncPreviousRangePositionWithCurrentRangePosition();
    // Stops the transitions of every container of the axis (see KTMidiRangeContainer::stopAllSequences()).
    void stopAllSequences();

    // The containers worth sending after a move under a broadcast policy (see
    // KTMidiAxisDataWrapper::BroadcastPolicy), in the axis' order. An axis never broadcast (a
    // previous position below 0) selects them all under every policy.
    QList<std::shared_ptr<KTMidiRangeContainer>> rangeContainersThatShouldBeBroadcastedForPolicy(qint64 policy) const;

    QString description() const;

    const QList<std::shared_ptr<KTMidiRangeContainer>>& rangeContainers() const { return rangeContainers_; }
    void setRangeContainers(const QList<std::shared_ptr<KTMidiRangeContainer>>& rangeContainers)
    {
        rangeContainers_ = rangeContainers;
    }
    double currentRangePosition() const { return currentRangePosition_; }
    double previousRangePosition() const { return previousRangePosition_; }
    void setPreviousRangePosition(double position) { previousRangePosition_ = position; }
    const std::optional<QString>& uuid() const { return uuid_; }
    void setUuid(const std::optional<QString>& uuid) { uuid_ = uuid; }
    // Any thread.
    std::shared_ptr<KTMidiAxisDataWrapper> wrapper() const;
    void setWrapper(const std::shared_ptr<KTMidiAxisDataWrapper>& wrapper);

private:
    void startTransition(const std::shared_ptr<KTMidiRangeContainer>& container, double from, double to,
                         double duration, bool broadcastChange);

    QList<std::shared_ptr<KTMidiRangeContainer>> rangeContainers_;
    double currentRangePosition_ = 0.0;
    double previousRangePosition_ = -100.0;
    std::optional<QString> uuid_;
    mutable std::mutex wrapperMutex_;
    std::weak_ptr<KTMidiAxisDataWrapper> wrapper_;
};
