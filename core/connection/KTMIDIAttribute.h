#pragma once
// The signal type of a MIDI target, in the dictionary form {"signalType": number}; title and
// signal stay out of it. Codes as VXMIDIControllerSignal's type.

#include "KTSerializeable.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class VXMIDIControllerSignal;

class KTMIDIAttribute : public KTSerializeable {
public:
    // "Control Change", "Note", "Program Change", "Pitchbend"; the empty text for another type.
    static QString singalToString(std::uint8_t signalType);

    QVariantMap dictionary() const override;
    // "signalType", when present, through its whole-number value (low 8 bits).
    void initFromDictionary(const QVariantMap& dictionary) override;

    // singalToString() of the signal type and a hyphen ("Note-"; "-" alone for an unknown type).
    QString uniqueIdentifier() const;

    std::uint8_t signalType() const { return signalType_; }
    void setSignalType(std::uint8_t signalType) { signalType_ = signalType; }
    const std::optional<QString>& title() const { return title_; }
    void setTitle(std::optional<QString> title) { title_ = std::move(title); }
    // The signal this attribute describes. Held weakly: the signal holds its attribute, and two
    // records holding each other would never be freed.
    std::shared_ptr<VXMIDIControllerSignal> signal() const { return signal_.lock(); }
    void setSignal(const std::shared_ptr<VXMIDIControllerSignal>& signal) { signal_ = signal; }

private:
    std::uint8_t signalType_ = 0;
    std::optional<QString> title_;
    std::weak_ptr<VXMIDIControllerSignal> signal_;
};
