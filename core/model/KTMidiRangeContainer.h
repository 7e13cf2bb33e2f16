#pragma once
// One MIDI target of an axis: channel, controller (or note, or program) number and signal type,
// with the value points that map an axis position to a MIDI value.
//
// Threads: everything runs on the main thread except setCurrentRangePosition(), which timed
// transitions call on the playback thread. The position is swapped and read under a small lock,
// so a reader always gets a whole list, the old or the new one. The change notification is always
// posted on the main thread, on a later turn of its loop.

#include "KTSerializeable.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class KTMidiRangeValue;
class KTMidiAxisData;
class KTMidiAxisDataWrapper;
class KTRangeContainerSequence;

// Posted, with no sender, when a container took a position with broadcasting on. User info:
// "rangeContainer" (std::shared_ptr<KTMidiRangeContainer>), "newValue" and "oldValue"
// (QList<double>) and, when known, "dataWrapper" (std::shared_ptr<KTMidiAxisDataWrapper>).
inline constexpr char NotificationRangeContainerDidChangeValue[] = "NotificationRangeContainerDidChangeValue";

class KTMidiRangeContainer : public KTSerializeable, public std::enable_shared_from_this<KTMidiRangeContainer> {
public:
    enum : quint8 { ContainerTypeLinear = 0, ContainerTypeRadial = 1 };
    enum : quint8 { SignalTypeControlChange = 0, SignalTypeNote = 1, SignalTypeProgramChange = 2, SignalTypePitchBend = 3 };
    // lastValueBroadcasted before anything was sent: above every 7-bit value, yet a valid pitch
    // bend, which is why hasLastValueBroadcasted() exists.
    static constexpr quint64 kNothingBroadcasted = 266;
    // Triggers nested deeper than this in a peer's dictionary are dropped.
    static constexpr int kMaxTriggerDepth = 8;

    KTMidiRangeContainer();
    // Stops the transitions still running for the container.
    ~KTMidiRangeContainer() override;
    KTMidiRangeContainer(const KTMidiRangeContainer&) = delete;
    KTMidiRangeContainer& operator=(const KTMidiRangeContainer&) = delete;

    static std::shared_ptr<KTMidiRangeContainer> midiRangeFromDictionary(const QVariantMap& dictionary);
    static std::shared_ptr<KTMidiRangeContainer> containerWithChannel(
        quint64 channel, quint64 controllerNumber, bool isNote,
        const std::optional<QList<std::shared_ptr<KTMidiRangeValue>>>& values);
    static std::shared_ptr<KTMidiRangeContainer> containerWithChannel(quint64 channel, quint64 controllerNumber,
                                                                      bool isNote);
    static std::shared_ptr<KTMidiRangeContainer> containerWithChannel(quint64 channel, quint64 controllerNumber);
    static std::shared_ptr<KTMidiRangeContainer> containerWithDefaultValuesAndChannel(quint64 channel,
                                                                                      quint64 controllerNumber,
                                                                                      bool isNote);
    static QString containerTypeToString(quint8 type);
    static quint8 containerTypeFromString(const QString& text);
    static QStringList notesStringArray();
    static QString noteStringFromNoteValue(qint64 note);

    // Dictionary form. initFromDictionary() starts from a blank container.
    QVariantMap dictionary() const override;
    void initFromDictionary(const QVariantMap& dictionary) override;
    using KTSerializeable::copyValuesFromDictionary;
    void copyValuesFromDictionary(const QVariantMap& dictionary);
    void copyValuesFrom(const KTMidiRangeContainer& other);
    // A new container read from this one's dictionary form: no position, nothing broadcast, no transitions.
    std::shared_ptr<KTMidiRangeContainer> copy() const;

    // Stores the position and, with broadcastChange, posts NotificationRangeContainerDidChangeValue
    // asynchronously on the main thread. Any thread.
    void setCurrentRangePosition(const QList<double>& position, bool broadcastChange,
                                 const std::shared_ptr<KTMidiAxisDataWrapper>& dataWrapper);
    // Nothing until the first setCurrentRangePosition(). Any thread.
    std::optional<QList<double>> currentRangePosition() const;
    // Change notifications of every container posted and not yet delivered on the main loop. A
    // client's raw MIDI command that arrives meanwhile waits behind them, so MIDI leaves in the order
    // the client sent it. Any thread.
    static int pendingChangeNotifications();

    // The MIDI value at a position: one number maps linearly, two or more radially. Nothing when
    // no usable point gives a value (also for two positions on a linear container and for a radial
    // container without two points); callers send nothing then.
    std::optional<quint64> midiValueFromRange(const QList<double>& position) const;
    std::optional<quint64> midiValueFromRangeNumber(double position) const;
    // The radial value, -1.0 when the container cannot give one.
    double multiAxialValuesForRangeContainerWithRangeValues(const QList<double>& position) const;
    // Distance of the position (x, y: the first two entries) from the radial centre, in rim radii:
    // 0 at the centre, 1 on the rim. Nothing for a position of fewer than two numbers or a
    // container of fewer than two points (rim first, centre second), which also logs once.
    std::optional<double> radialDistanceRatio(const QList<double>& position) const;
    // The disc test of a radial container fed by the first two axes (x, y): true on the disc;
    // beyond the rim true until the rim value has been recorded as sent. False for a linear
    // container, one without two points, or fewer than two axes.
    bool shouldBroadcastForMultiAxialValues(const QList<std::shared_ptr<KTMidiAxisData>>& axes) const;

    std::shared_ptr<KTMidiRangeValue> ktMidiRangeValueEqualToRange(double position) const;
    std::shared_ptr<KTMidiRangeValue> bottomValueFromRange(double position) const;
    std::shared_ptr<KTMidiRangeValue> topValueFromRange(double position) const;
    std::shared_ptr<KTMidiRangeValue> topValue() const;
    std::shared_ptr<KTMidiRangeValue> bottomValue() const;
    void switchTopAndBottomValues();
    bool hasValueForRange(double position) const;
    double alignedRangeFromRange(double position) const;
    double alignedRangeFromRangeNumber(double position) const;
    void addValue(const std::shared_ptr<KTMidiRangeValue>& value);
    void removeValue(const std::shared_ptr<KTMidiRangeValue>& value);
    bool isEqualRange(const KTMidiRangeContainer& other) const;

    QString stringRepresentationOfControllerNumber(bool withPrefix) const;
    QString stringRepresentationOfCurrentValue() const;
    QString description() const;

    // Transitions made for this container. Main thread.
    QList<std::shared_ptr<KTRangeContainerSequence>> sequences() const { return sequences_; }
    void setSequences(const QList<std::shared_ptr<KTRangeContainerSequence>>& sequences) { sequences_ = sequences; }
    void addSequence(const std::shared_ptr<KTRangeContainerSequence>& sequence);
    // Stops every transition of the container and forgets them; when it returns, none of their
    // callbacks runs or will run. Main thread. Called before each move and when the container
    // leaves its configuration.
    void stopAllSequences();

    const std::optional<QString>& title() const { return title_; }
    void setTitle(const std::optional<QString>& title) { title_ = title; }
    bool transitionBetweenValues() const { return transitionBetweenValues_; }
    void setTransitionBetweenValues(bool on) { transitionBetweenValues_ = on; }
    quint64 channel() const { return channel_; }
    void setChannel(quint64 channel) { channel_ = channel; }
    quint64 controllerNumber() const { return controllerNumber_; }
    void setControllerNumber(quint64 number) { controllerNumber_ = number; }
    quint8 containerType() const { return containerType_; }
    void setContainerType(quint8 type) { containerType_ = type; }
    quint8 signalType() const { return signalType_; }
    void setSignalType(quint8 type) { signalType_ = type; }
    const std::optional<QVariantMap>& additionalData() const { return additionalData_; }
    void setAdditionalData(const std::optional<QVariantMap>& data) { additionalData_ = data; }
    std::shared_ptr<KTMidiRangeContainer> onStartTrigger() const { return onStartTrigger_; }
    void setOnStartTrigger(const std::shared_ptr<KTMidiRangeContainer>& trigger) { onStartTrigger_ = trigger; }
    std::shared_ptr<KTMidiRangeContainer> onReleaseTrigger() const { return onReleaseTrigger_; }
    void setOnReleaseTrigger(const std::shared_ptr<KTMidiRangeContainer>& trigger) { onReleaseTrigger_ = trigger; }
    const std::optional<QUuid>& uuid() const { return uuid_; }
    void setUuid(const std::optional<QUuid>& uuid) { uuid_ = uuid; }
    const QStringList& axisUUIDs() const { return axisUUIDs_; }
    void setAxisUUIDs(const QStringList& axisUUIDs) { axisUUIDs_ = axisUUIDs; }
    bool alwaysBroadcast() const { return alwaysBroadcast_; }
    void setAlwaysBroadcast(bool on) { alwaysBroadcast_ = on; }
    const QList<std::shared_ptr<KTMidiRangeValue>>& values() const { return values_; }
    void setValues(const QList<std::shared_ptr<KTMidiRangeValue>>& values) { values_ = values; }

    // The value last sent for the container; kNothingBroadcasted (266) until one is recorded.
    quint64 lastValueBroadcasted() const { return lastValueBroadcasted_; }
    void setLastValueBroadcasted(quint64 value);
    // False until a value is recorded, so a first value of 266 is not taken for a repeat.
    bool hasLastValueBroadcasted() const { return hasLastValueBroadcasted_; }
    // The last-value check: true only when a value was recorded and it equals this one.
    bool isLastValueBroadcasted(quint64 value) const { return hasLastValueBroadcasted_ && lastValueBroadcasted_ == value; }

private:
    void resetToBlank();
    void readDictionary(const QVariantMap& dictionary, int depth);
    static std::shared_ptr<KTMidiRangeContainer> readNested(const QVariantMap& dictionary, int depth);
    std::optional<quint64> linearValue(double position) const;

    std::optional<QString> title_;
    bool transitionBetweenValues_ = true;
    quint64 channel_ = 0;
    quint64 controllerNumber_ = 0;
    quint8 containerType_ = ContainerTypeLinear;
    quint8 signalType_ = SignalTypeControlChange;
    std::optional<QVariantMap> additionalData_ = QVariantMap();
    std::shared_ptr<KTMidiRangeContainer> onStartTrigger_;
    std::shared_ptr<KTMidiRangeContainer> onReleaseTrigger_;
    std::optional<QUuid> uuid_;
    QStringList axisUUIDs_;
    quint64 lastValueBroadcasted_ = kNothingBroadcasted;
    bool hasLastValueBroadcasted_ = false;
    bool alwaysBroadcast_ = false;
    QList<std::shared_ptr<KTMidiRangeValue>> values_;
    QList<std::shared_ptr<KTRangeContainerSequence>> sequences_;

    mutable std::mutex positionMutex_;
    std::optional<QList<double>> currentRangePosition_;
};

Q_DECLARE_METATYPE(std::shared_ptr<KTMidiRangeContainer>)
