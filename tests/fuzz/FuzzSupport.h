#pragma once
// What every fuzz program shares: one Qt application for the process, a main loop drained after each
// input, an input cut into parts, and a check that aborts (so libFuzzer keeps the input) when a
// property the code promises does not hold.
//
// FuzzSupport.cpp defines LLVMFuzzerInitialize for every program: a QCoreApplication (the model
// posts on the main loop), settings in a temporary store, and every framework log category on,
// debug included, so that formatting a line about hostile input runs too; the lines themselves
// are dropped.

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::fuzz {

// Runs what an input left queued for the main loop, so nothing carries over to the next input.
void drainMainLoop();

// The input cut at each kPartSeparator into exactly count parts: missing parts are empty, and the
// last part keeps any further separators.
inline constexpr char kPartSeparator[] = "\n--\n";
QList<QByteArray> splitParts(std::span<const std::uint8_t> input, qsizetype count);

inline std::span<const std::uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

[[noreturn]] void failCheck(const char* condition, const char* file, int line);

// Both dictionary forms as JSON on standard error, for the report of a check that compares them.
void printDictionaries(const QVariantMap& expected, const QVariantMap& actual);

}  // namespace velmora::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? void(0) : ::velmora::fuzz::failCheck(#condition, __FILE__, __LINE__))
