/*
 * Free functions with no shared state: each result comes from its arguments alone. Integer note
 * and frequency overloads convert to float and call the float versions, mappedInverted reflects
 * mapped, and the integer mapped subtracts in long double.
 */
#include "MappingHelpers.h"

#include <QRegularExpression>

#include <cmath>

namespace MappingHelpers {

std::optional<std::uint32_t> fourCC(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Counted in UTF-8 bytes, so non-ASCII text with fewer than four characters can qualify.
    if (bytes.size() != 4)
        return std::nullopt;
    std::uint32_t code = 0;
    // Each byte shifts the earlier ones up eight bits; the cast stops bytes above 0x7F from
    // sign-extending.
    for (const char byte : bytes)
        code = (code << 8) | static_cast<std::uint8_t>(byte);
    return code;
}

float normalized(float value, ClosedRange<float> from, float taper)
{
    // With taper 2, value 25 in 0 to 100 gives 0.25 to the power 0.5 = 0.5.
    return std::pow((value - from.lowerBound) / (from.upperBound - from.lowerBound), 1.0f / taper);
}

float denormalized(float value, ClosedRange<float> to, float taper)
{
    // Taper 2: 0.5 in 0 to 100 gives 100 × 0.25 = 25.
    return to.lowerBound + (to.upperBound - to.lowerBound) * std::pow(value, taper);
}

float midiNoteToFrequency(float note, float referencePitch)
{
    // Reference 440: note 81 gives 440 × 2 = 880.
    return referencePitch * std::pow(2.0f, (note - 69.0f) / 12.0f);
}

float midiNoteToFrequency(std::int64_t note, float referencePitch)
{
    // Converted before subtracting, so no note number overflows.
    return midiNoteToFrequency(static_cast<float>(note), referencePitch);
}

float midiNoteToFrequency(std::uint8_t note, float referencePitch)
{
    return midiNoteToFrequency(static_cast<float>(note), referencePitch);
}

float frequencyToMIDINote(float frequency, float referencePitch)
{
    // Frequency 220 against 440 gives 69 − 12 = 57.
    return 69.0f + 12.0f * std::log2(frequency / referencePitch);
}

float frequencyToMIDINote(std::int64_t frequency, float referencePitch)
{
    return frequencyToMIDINote(static_cast<float>(frequency), referencePitch);
}

QString titleCase(const QString& text)
{
    static const QRegularExpression capital(QStringLiteral("([A-Z])"));
    QString spaced = text;
    // \1 puts the captured capital back after the inserted space.
    spaced.replace(capital, QStringLiteral(" \\1"));
    QString result = spaced.trimmed();
    // Words are the runs between white space; each keeps the white space around it.
    bool wordStart = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return result;
}

double mapped(double value, ClosedRange<double> from, ClosedRange<double> to)
{
    return to.lowerBound + (to.upperBound - to.lowerBound) * (value - from.lowerBound) / (from.upperBound - from.lowerBound);
}

double mappedInverted(double value, ClosedRange<double> from, ClosedRange<double> to)
{
    // Target 0 to 10: a value mapping to 3 returns 7.
    return to.lowerBound + to.upperBound - mapped(value, from, to);
}

double mappedLog10(double value, ClosedRange<double> from, ClosedRange<double> to)
{
    const double low = std::log10(from.lowerBound);
    const double result = to.lowerBound + (to.upperBound - to.lowerBound) * (std::log10(value) - low) / (std::log10(from.upperBound) - low);
    // Only NaN becomes 0; infinite results pass through.
    return std::isnan(result) ? 0.0 : result;
}

double mappedExp(double value, ClosedRange<double> from, ClosedRange<double> to)
{
    // The source midpoint with target 1 to 100 gives exp(ln 100 / 2) = 10.
    const double low = std::log(to.lowerBound);
    return std::exp(low + (std::log(to.upperBound) - low) * (value - from.lowerBound) / (from.upperBound - from.lowerBound));
}

double mapped(std::int64_t value, ClosedRange<std::int64_t> from, ClosedRange<double> to)
{
    // The difference of two 64-bit integers can need 65 bits; the x86-64 long double holds every
    // 64-bit integer exactly, so the differences are taken there and cannot overflow.
    const long double offset = static_cast<long double>(value) - static_cast<long double>(from.lowerBound);
    const long double width = static_cast<long double>(from.upperBound) - static_cast<long double>(from.lowerBound);
    // Narrowed to double only after subtracting, so wide differences round rather than overflow.
    return to.lowerBound + (to.upperBound - to.lowerBound) * static_cast<double>(offset) / static_cast<double>(width);
}

}  // namespace MappingHelpers
