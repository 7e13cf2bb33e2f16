#pragma once
// What the fixed-width MIDI integers raise when a value leaves their range: a name that tells
// overflow from underflow, and what() giving the reason ("UInt7 integer overflowed").

#include <stdexcept>
#include <string>

class MIDIIntegerRangeError : public std::range_error {
public:
    enum class Kind { overflow, underflow };

    MIDIIntegerRangeError(Kind kind, const std::string& reason);
    ~MIDIIntegerRangeError() override;

    Kind kind() const { return kind_; }
    // "NSDecimalNumberOverflowException" or "NSDecimalNumberUnderflowException".
    const char* name() const;

private:
    Kind kind_;
};
