#include "MIDIIntegerRangeError.h"

MIDIIntegerRangeError::MIDIIntegerRangeError(Kind kind, const std::string& reason)
    : std::range_error(reason), kind_(kind)
{
}

// Out of line, so that the class has one type identity for the library and its callers.
MIDIIntegerRangeError::~MIDIIntegerRangeError() = default;

const char* MIDIIntegerRangeError::name() const
{
    return kind_ == Kind::overflow ? "NSDecimalNumberOverflowException" : "NSDecimalNumberUnderflowException";
}
