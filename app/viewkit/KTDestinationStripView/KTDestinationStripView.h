#pragma once
// The window's MIDI destination card: the caption "MIDI Destination", the virtual port's name and a
// level meter driven by the messages sent per second (logarithmic, full at 399 a second).

#include <QString>
#include <QWidget>

#include <cstdint>
#include <variant>

class KTCardView;
class KTLabel;
class KTLevelMeterView;
class QHBoxLayout;

namespace KTDestinationStripModes {
// The port exists; no client is transmitting.
struct idle {
    QString portName;
    bool operator==(const idle&) const = default;
};
// MIDI is flowing.
struct transmitting {
    QString portName;
    std::int64_t messagesPerSecond = 0;
    bool operator==(const transmitting&) const = default;
};
// The port is open but nothing is transmitting; the note is not shown.
struct openNotTransmitting {
    QString portName;
    QString note;
    bool operator==(const openNotTransmitting&) const = default;
};
}  // namespace KTDestinationStripModes

class KTDestinationStripView : public QWidget {
    Q_OBJECT

public:
    // Compared case and fields alike.
    struct Mode : std::variant<KTDestinationStripModes::idle, KTDestinationStripModes::transmitting,
                               KTDestinationStripModes::openNotTransmitting> {
        using idle = KTDestinationStripModes::idle;
        using transmitting = KTDestinationStripModes::transmitting;
        using openNotTransmitting = KTDestinationStripModes::openNotTransmitting;
        using variant::variant;

        QString portName() const;
    };

    explicit KTDestinationStripView(QWidget* parent = nullptr);

    // Shows the port name and drives the meter; called on every render, also with an unchanged mode.
    void apply(const Mode& mode);

    // The meter's level for a rate: 0 below one message a second, else log10(m + 1) / log10(400),
    // at most 1.
    static double levelForMessagesPerSecond(std::int64_t messagesPerSecond);

    KTCardView* card() const { return card_; }
    KTLabel* sectionLabel() const { return sectionLabel_; }
    KTLabel* portValue() const { return portValue_; }
    KTLevelMeterView* meter() const { return meter_; }
    QHBoxLayout* rowStack() const { return rowStack_; }

private:
    KTCardView* card_;
    KTLabel* sectionLabel_;
    KTLabel* portValue_;
    KTLevelMeterView* meter_;
    QHBoxLayout* rowStack_ = nullptr;
};
