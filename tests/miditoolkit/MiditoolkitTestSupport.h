#pragma once
// Small helpers the toolkit's tests share.

#include "TestSupport.h"

#include <cstdint>
#include <vector>

namespace velmora::test {

// Bytes from hexadecimal text, as the toolkit takes them ("90 3C 64").
inline std::vector<std::uint8_t> bytes(const char* text)
{
    const QByteArray data = hex(text);
    return {data.begin(), data.end()};
}

}  // namespace velmora::test
