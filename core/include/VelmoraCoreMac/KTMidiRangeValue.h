#pragma once
// One value point of a range container: the MIDI value pinned to a position on the axis, with an
// optional transition time for moves that land exactly on it. Radial containers keep a point's
// coordinates in multiRangePosition (x at 0, y at 1) and a rim radius under "Length" in
// additionalData.

#include "KTSerializeable.h"
#include "VelmoraCoreMacExport.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class VELMORA_EXPORT KTMidiRangeValue : public KTSerializeable {
public:
    // Longest transition a peer may ask for; a longer one is taken as this long.
    static constexpr double kMaxTransitionTime = 60.0;

    KTMidiRangeValue() = default;

    static std::shared_ptr<KTMidiRangeValue> valueFromDictionary(const QVariantMap& dictionary);
    static std::shared_ptr<KTMidiRangeValue> valueWithRangePosition(double rangePosition, quint64 value);
    static std::shared_ptr<KTMidiRangeValue> valueWithRangePosition(double rangePosition, quint64 value,
                                                                    double transitionTime);

    QVariantMap dictionary() const override;
    void initFromDictionary(const QVariantMap& dictionary) override;
    std::shared_ptr<KTMidiRangeValue> copy() const;

    double rangePosition() const { return rangePosition_; }
    void setRangePosition(double rangePosition) { rangePosition_ = rangePosition; }
    const std::optional<QString>& title() const { return title_; }
    void setTitle(const std::optional<QString>& title) { title_ = title; }
    const QList<double>& multiRangePosition() const { return multiRangePosition_; }
    void setMultiRangePosition(const QList<double>& multiRangePosition) { multiRangePosition_ = multiRangePosition; }
    quint64 value() const { return value_; }
    void setValue(quint64 value) { value_ = value; }
    bool isEnabled() const { return isEnabled_; }
    void setIsEnabled(bool isEnabled) { isEnabled_ = isEnabled; }
    double transitionTime() const { return transitionTime_; }
    void setTransitionTime(double transitionTime) { transitionTime_ = transitionTime; }
    const std::optional<QVariantMap>& additionalData() const { return additionalData_; }
    void setAdditionalData(const std::optional<QVariantMap>& additionalData) { additionalData_ = additionalData; }

    // Pads multiRangePosition with -1.0 up to two entries.
    void alignMultiPositions();
    // Both pad the coordinate list first, so reading them changes the point's dictionary form.
    double radialX();
    double radialY();
    void setRadialX(double x);
    void setRadialY(double y);
    // The rim radius ("Length" in additionalData); -1.0 when there is none.
    double length() const;
    void setLength(double length);

    bool isEqualRangeValue(const KTMidiRangeValue& other) const;
    QString description() const;

private:
    double rangePosition_ = 0.0;
    std::optional<QString> title_;
    QList<double> multiRangePosition_;
    quint64 value_ = 0;
    bool isEnabled_ = true;
    double transitionTime_ = 0.0;
    std::optional<QVariantMap> additionalData_ = QVariantMap();
};
