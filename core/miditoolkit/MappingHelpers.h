#pragma once
// Small pure helpers for audio and control work: status bytes, four-character codes, tapered
// normalisation, MIDI note ↔ frequency, range mappings and a few text and collection conveniences.
//
// Where a caller passes something outside what a helper can mean (a code that is not four bytes,
// a negative count) the result is absent or empty rather than undefined. Divisions by a
// zero-width range follow floating-point rules (infinite or not a number).

#include <QString>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>
#include <ranges>

namespace MappingHelpers {

// Note-on and note-off status bytes on channel 0.
inline constexpr std::uint8_t noteOnByte = 0x90;
inline constexpr std::uint8_t noteOffByte = 0x80;

// Bounds of a range; lowerBound need not be below upperBound.
template <typename T>
struct ClosedRange {
    T lowerBound;
    T upperBound;
};

// The four UTF-8 bytes of text packed first byte highest ("abcd" is 0x61626364); absent unless
// the text is exactly four bytes long.
std::optional<std::uint32_t> fourCC(const QString& text);

// ((value − lower) / (upper − lower)) to the power 1 / taper; denormalized is its inverse.
float normalized(float value, ClosedRange<float> from, float taper);
float denormalized(float value, ClosedRange<float> to, float taper);

// reference × 2^((note − 69) / 12) in single precision; reference is the frequency of note 69.
float midiNoteToFrequency(std::int64_t note, float referencePitch);
float midiNoteToFrequency(float note, float referencePitch);
float midiNoteToFrequency(std::uint8_t note, float referencePitch);
// 69 + 12 × log2(frequency / reference).
float frequencyToMIDINote(std::int64_t frequency, float referencePitch);
float frequencyToMIDINote(float frequency, float referencePitch);

// count elements, each 0; a negative count gives an empty collection.
template <typename Collection>
    requires requires(Collection c) { c.push_back(typename Collection::value_type(0)); }
Collection zeros(std::int64_t count)
{
    Collection collection;
    for (std::int64_t i = 0; i < count; ++i)
        collection.push_back(typename Collection::value_type(0));
    return collection;
}

template <typename T>
concept Occupiable = requires(const T& value) {
    { value.isEmpty() } -> std::convertible_to<bool>;
};

bool isNotEmpty(const Occupiable auto& value)
{
    return !value.isEmpty();
}

template <std::ranges::input_range Sequence, typename Element>
bool doesNotContain(const Sequence& sequence, const Element& element)
{
    return std::ranges::find(sequence, element) == std::ranges::end(sequence);
}

// A space before every capital A to Z, trimmed, then every word capitalised with the rest of it
// lower case: "midiNoteToFrequency" becomes "Midi Note To Frequency", "MIDIQN" "M I D I Q N".
QString titleCase(const QString& text);

// c + (d − c) × (value − a) / (b − a) for source (a, b) and target (c, d).
double mapped(double value, ClosedRange<double> from, ClosedRange<double> to);
// The same position counted from the other end of the target: c + d − mapped(...).
double mappedInverted(double value, ClosedRange<double> from, ClosedRange<double> to);
// The position on a logarithmic source scale; 0 where the logarithms give no number (a value or
// bound at or below 0).
double mappedLog10(double value, ClosedRange<double> from, ClosedRange<double> to);
// c × (d / c) to the power of the linear position: an exponential target scale.
double mappedExp(double value, ClosedRange<double> from, ClosedRange<double> to);
// As mapped() with an integer source; the differences are exact for every 64-bit input.
double mapped(std::int64_t value, ClosedRange<std::int64_t> from, ClosedRange<double> to);

}  // namespace MappingHelpers
