#pragma once
// Unsigned MIDI integers of 4, 7, 9, 14 and 25 bits (MIDI::UInt4 ... MIDI::UInt25): one template,
// each width stored in the smallest standard integer that holds it.
//
// Construction comes in three forms: exact (a value outside 0 to max() raises MIDIIntegerRangeError,
// overflow or underflow), exactly() (none instead) and clamping() (pulled into the range). Floating-
// point sources are truncated toward zero. Arithmetic gives the same type and raises when the result
// leaves the range; with a plain integer on the left it gives the storage integer.
//
// Where the value cannot be represented at all the operations raise too, instead of wrapping or
// leaving the result undefined: arithmetic whose exact result leaves the storage integer, division
// by zero, a floating-point source that is not a number, a plain-integer operand the storage integer
// cannot hold, and conversion to an integer type too narrow for the value.
//
// Decoding (decoded()) keeps what it reads unchecked against max(), as long as it fits the storage
// integer; everything else keeps 0 <= value() <= max().

#include "MIDI.h"
#include "MIDIIntegerRangeError.h"

#include <QString>
#include <QVariantMap>

#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// The integer types the MIDI integers convert from and to: every signed and unsigned integer type,
// but not bool and the character types.
template <class T>
concept MIDIStandardInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>
                              && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t>
                              && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

namespace MIDIFixedWidthDetail {

template <int Bits>
using StorageFor = std::conditional_t<(Bits <= 8), std::uint8_t,
                                      std::conditional_t<(Bits <= 16), std::uint16_t, std::uint32_t>>;

// MIDI::UInt7::Pair, defined below the template (it holds two MIDI::UInt7).
class UInt7Pair;

}  // namespace MIDIFixedWidthDetail

template <int Bits>
class MIDI::FixedWidthUInt {
    static_assert(Bits == 4 || Bits == 7 || Bits == 9 || Bits == 14 || Bits == 25,
                  "the toolkit has MIDI integers of 4, 7, 9, 14 and 25 bits");

public:
    using Storage = MIDIFixedWidthDetail::StorageFor<Bits>;
    // Two 7-bit values carrying a 14-bit number; MIDI::UInt7 only.
    using Pair = std::conditional_t<Bits == 7, MIDIFixedWidthDetail::UInt7Pair, void>;

    static constexpr std::int64_t bitWidth = Bits;
    static constexpr Storage maxValue = static_cast<Storage>((std::uint64_t{1} << Bits) - 1);
    static constexpr bool hasMidpoint = Bits == 7 || Bits == 14 || Bits == 25;

    constexpr FixedWidthUInt() = default;

    template <MIDIStandardInteger T>
    explicit FixedWidthUInt(T source)
    {
        if (std::cmp_less(source, 0))
            raise(MIDIIntegerRangeError::Kind::underflow);
        if (std::cmp_greater(source, maxValue))
            raise(MIDIIntegerRangeError::Kind::overflow);
        value_ = static_cast<Storage>(source);
    }

    template <std::floating_point T>
    explicit FixedWidthUInt(T source)
    {
        if (std::isnan(source))
            raise(MIDIIntegerRangeError::Kind::overflow);
        if (source < T(0))
            raise(MIDIIntegerRangeError::Kind::underflow);
        if constexpr (Bits == 25) {
            // The bound in float is 2^25 itself, so the truncated number is what is compared.
            if (source >= T(18446744073709551616.0L))
                raise(MIDIIntegerRangeError::Kind::overflow);
            const auto truncated = static_cast<std::uint64_t>(source);
            if (truncated > maxValue)
                raise(MIDIIntegerRangeError::Kind::overflow);
            value_ = static_cast<Storage>(truncated);
        } else {
            if (source > T(maxValue))
                raise(MIDIIntegerRangeError::Kind::overflow);
            value_ = static_cast<Storage>(source);
        }
    }

    template <MIDIStandardInteger T>
    static std::optional<FixedWidthUInt> exactly(T source)
    {
        if (std::cmp_less(source, 0) || std::cmp_greater(source, maxValue))
            return std::nullopt;
        return FixedWidthUInt(source);
    }

    template <std::floating_point T>
    static std::optional<FixedWidthUInt> exactly(T source)
    {
        if (std::isnan(source) || source < T(0) || source > max<T>())
            return std::nullopt;
        if constexpr (Bits == 25) {
            if (source >= T(18446744073709551616.0L) || static_cast<std::uint64_t>(source) > maxValue)
                return std::nullopt;
        }
        return FixedWidthUInt(source);
    }

    // Any integer, of any width, pulled into 0 to max().
    template <MIDIStandardInteger T>
    static FixedWidthUInt clamping(T source)
    {
        FixedWidthUInt result;
        if (std::cmp_greater(source, maxValue))
            result.value_ = maxValue;
        else if (std::cmp_greater(source, 0))
            result.value_ = static_cast<Storage>(source);
        return result;
    }

    // 14 bits from a 7-bit pair, most significant first.
    explicit FixedWidthUInt(const MIDIFixedWidthDetail::UInt7Pair& pair)
        requires(Bits == 14);
    MIDIFixedWidthDetail::UInt7Pair midiUInt7Pair() const
        requires(Bits == 14);

    // -1 to 1 onto 0 to 16383: the lower half is scaled by 8192 and the upper by 8191, so that both
    // ends and the centre (8192) are met exactly. Out-of-range sources are clamped; one that is not
    // a number gives the centre.
    template <std::floating_point T>
    static FixedWidthUInt bipolarUnitInterval(T x)
        requires(Bits == 14)
    {
        FixedWidthUInt result;
        if (std::isnan(x)) {
            result.value_ = 8192;
            return result;
        }
        x = std::min(T(1), std::max(T(-1), x));
        if (x > T(0))
            result.value_ = static_cast<Storage>(8192 + static_cast<std::uint16_t>(x * T(8191)));
        else
            result.value_ = static_cast<Storage>(8192 - static_cast<std::uint16_t>(std::abs(x) * T(8192)));
        return result;
    }
    double bipolarUnitIntervalValue() const
        requires(Bits == 14)
    {
        const double centred = static_cast<double>(value_) - 8192.0;
        return value_ <= 8192 ? centred * 0.0001220703125 : centred / 8191.0;
    }

    constexpr Storage value() const { return value_; }
    constexpr Storage uInt8Value() const
        requires(Bits <= 8)
    {
        return value_;
    }
    constexpr Storage uInt16Value() const
        requires(Bits > 8 && Bits <= 16)
    {
        return value_;
    }
    constexpr Storage uInt32Value() const
        requires(Bits > 16)
    {
        return value_;
    }
    constexpr std::int64_t intValue() const { return value_; }
    QString description() const { return QString::number(value_); }

    static constexpr FixedWidthUInt min() { return FixedWidthUInt(); }
    static constexpr FixedWidthUInt max()
    {
        FixedWidthUInt result;
        result.value_ = maxValue;
        return result;
    }
    static constexpr FixedWidthUInt midpoint()
        requires hasMidpoint
    {
        FixedWidthUInt result;
        result.value_ = static_cast<Storage>(std::uint32_t{1} << (Bits - 1));
        return result;
    }
    // The bounds as numbers of another type (max<double>() of MIDI::UInt7 is 127.0).
    template <class T>
        requires std::is_arithmetic_v<T>
    static constexpr T min()
    {
        return T(0);
    }
    template <class T>
        requires std::is_arithmetic_v<T>
    static constexpr T max()
    {
        return T(maxValue);
    }
    template <MIDIStandardInteger T>
    static constexpr T midpoint()
        requires hasMidpoint
    {
        return T(midpoint().value_);
    }

    // value() as another integer type: raises when it does not fit (only a narrower type can fail).
    template <MIDIStandardInteger T>
    explicit operator T() const
    {
        if (std::cmp_greater(value_, std::numeric_limits<T>::max()))
            raise(MIDIIntegerRangeError::Kind::overflow);
        return static_cast<T>(value_);
    }
    // value() as another integer type; none when it does not fit.
    template <MIDIStandardInteger T>
    std::optional<T> integerExactly() const
    {
        if (std::cmp_greater(value_, std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(value_);
    }

    // Steps up or down; raises when the result leaves the range.
    FixedWidthUInt advanced(std::int64_t by) const { return fromWide(std::int64_t{value_} + by); }
    std::int64_t distance(const FixedWidthUInt& to) const { return std::int64_t{to.value_} - std::int64_t{value_}; }

    // The keyed form: one entry, "UInt7" (and so on) holding value().
    static QString key() { return QStringLiteral("UInt%1").arg(Bits); }
    QVariantMap encoded() const { return {{key(), QVariant::fromValue(value_)}}; }
    // None, with the reason in error, when the entry is missing, is no whole number or does not
    // fit the storage integer. A number above max() that fits is kept as it is.
    static std::optional<FixedWidthUInt> decoded(const QVariantMap& container, QString* error = nullptr);

    friend constexpr bool operator==(const FixedWidthUInt&, const FixedWidthUInt&) = default;
    friend constexpr auto operator<=>(const FixedWidthUInt&, const FixedWidthUInt&) = default;

    friend FixedWidthUInt operator+(FixedWidthUInt a, FixedWidthUInt b) { return fromWide(wide(a) + wide(b)); }
    friend FixedWidthUInt operator-(FixedWidthUInt a, FixedWidthUInt b) { return fromWide(wide(a) - wide(b)); }
    friend FixedWidthUInt operator*(FixedWidthUInt a, FixedWidthUInt b) { return fromWide(multiply(wide(a), wide(b))); }
    friend FixedWidthUInt operator/(FixedWidthUInt a, FixedWidthUInt b) { return fromWide(divide(wide(a), wide(b))); }
    friend FixedWidthUInt operator%(FixedWidthUInt a, FixedWidthUInt b) { return fromWide(remainder(wide(a), wide(b))); }

    // With a plain integer on the right: the integer must fit the storage integer.
    template <MIDIStandardInteger T>
    friend FixedWidthUInt operator+(FixedWidthUInt a, T b) { return fromWide(wide(a) + operand(b)); }
    template <MIDIStandardInteger T>
    friend FixedWidthUInt operator-(FixedWidthUInt a, T b) { return fromWide(wide(a) - operand(b)); }
    template <MIDIStandardInteger T>
    friend FixedWidthUInt operator*(FixedWidthUInt a, T b) { return fromWide(multiply(wide(a), operand(b))); }
    template <MIDIStandardInteger T>
    friend FixedWidthUInt operator/(FixedWidthUInt a, T b) { return fromWide(divide(wide(a), operand(b))); }
    template <MIDIStandardInteger T>
    friend FixedWidthUInt operator%(FixedWidthUInt a, T b) { return fromWide(remainder(wide(a), operand(b))); }

    // With a plain integer on the left: the result is the storage integer, unchecked against max().
    template <MIDIStandardInteger T>
    friend Storage operator+(T a, FixedWidthUInt b) { return storageFromWide(operand(a) + wide(b)); }
    template <MIDIStandardInteger T>
    friend Storage operator-(T a, FixedWidthUInt b) { return storageFromWide(operand(a) - wide(b)); }
    template <MIDIStandardInteger T>
    friend Storage operator*(T a, FixedWidthUInt b) { return storageFromWide(multiply(operand(a), wide(b))); }
    template <MIDIStandardInteger T>
    friend Storage operator/(T a, FixedWidthUInt b) { return storageFromWide(divide(operand(a), wide(b))); }
    template <MIDIStandardInteger T>
    friend Storage operator%(T a, FixedWidthUInt b) { return storageFromWide(remainder(operand(a), wide(b))); }

    friend FixedWidthUInt& operator+=(FixedWidthUInt& a, FixedWidthUInt b) { return a = a + b; }
    friend FixedWidthUInt& operator-=(FixedWidthUInt& a, FixedWidthUInt b) { return a = a - b; }
    friend FixedWidthUInt& operator*=(FixedWidthUInt& a, FixedWidthUInt b) { return a = a * b; }
    friend FixedWidthUInt& operator/=(FixedWidthUInt& a, FixedWidthUInt b) { return a = a / b; }
    template <MIDIStandardInteger T>
    friend FixedWidthUInt& operator+=(FixedWidthUInt& a, T b) { return a = a + b; }
    template <MIDIStandardInteger T>
    friend FixedWidthUInt& operator-=(FixedWidthUInt& a, T b) { return a = a - b; }
    template <MIDIStandardInteger T>
    friend FixedWidthUInt& operator*=(FixedWidthUInt& a, T b) { return a = a * b; }
    template <MIDIStandardInteger T>
    friend FixedWidthUInt& operator/=(FixedWidthUInt& a, T b) { return a = a / b; }
    template <MIDIStandardInteger T>
    friend T& operator+=(T& a, FixedWidthUInt b) { return a = narrowed<T>(a + b); }
    template <MIDIStandardInteger T>
    friend T& operator-=(T& a, FixedWidthUInt b) { return a = narrowed<T>(a - b); }
    template <MIDIStandardInteger T>
    friend T& operator*=(T& a, FixedWidthUInt b) { return a = narrowed<T>(a * b); }
    template <MIDIStandardInteger T>
    friend T& operator/=(T& a, FixedWidthUInt b) { return a = narrowed<T>(a / b); }

private:
    template <int>
    friend class MIDI::FixedWidthUInt;

    [[noreturn]] static void raise(MIDIIntegerRangeError::Kind kind)
    {
        throw MIDIIntegerRangeError(kind, "UInt" + std::to_string(Bits) + " integer "
                                              + (kind == MIDIIntegerRangeError::Kind::overflow ? "overflowed" : "underflowed"));
    }

    // Storage values and storage-sized operands all fit 33 bits, so sums and differences of two
    // cannot leave 64 bits; products are checked.
    static std::int64_t wide(FixedWidthUInt v) { return v.value_; }
    template <MIDIStandardInteger T>
    static std::int64_t operand(T v)
    {
        if (std::cmp_less(v, 0))
            raise(MIDIIntegerRangeError::Kind::underflow);
        if (std::cmp_greater(v, std::numeric_limits<Storage>::max()))
            raise(MIDIIntegerRangeError::Kind::overflow);
        return static_cast<std::int64_t>(v);
    }
    static std::int64_t multiply(std::int64_t a, std::int64_t b)
    {
        std::int64_t product = 0;
        if (__builtin_mul_overflow(a, b, &product))
            raise(MIDIIntegerRangeError::Kind::overflow);
        return product;
    }
    static std::int64_t divide(std::int64_t a, std::int64_t b)
    {
        if (b == 0)
            raise(MIDIIntegerRangeError::Kind::overflow);
        return a / b;
    }
    static std::int64_t remainder(std::int64_t a, std::int64_t b)
    {
        if (b == 0)
            raise(MIDIIntegerRangeError::Kind::overflow);
        return a % b;
    }
    static FixedWidthUInt fromWide(std::int64_t v)
    {
        FixedWidthUInt result;
        if (v < 0)
            raise(MIDIIntegerRangeError::Kind::underflow);
        if (v > maxValue)
            raise(MIDIIntegerRangeError::Kind::overflow);
        result.value_ = static_cast<Storage>(v);
        return result;
    }
    static Storage storageFromWide(std::int64_t v)
    {
        if (v < 0)
            raise(MIDIIntegerRangeError::Kind::underflow);
        if (v > std::numeric_limits<Storage>::max())
            raise(MIDIIntegerRangeError::Kind::overflow);
        return static_cast<Storage>(v);
    }
    template <MIDIStandardInteger T>
    static T narrowed(Storage v)
    {
        if (std::cmp_greater(v, std::numeric_limits<T>::max()))
            raise(MIDIIntegerRangeError::Kind::overflow);
        return static_cast<T>(v);
    }

    Storage value_ = 0;
};

class MIDIFixedWidthDetail::UInt7Pair {
public:
    constexpr UInt7Pair() = default;
    constexpr UInt7Pair(MIDI::UInt7 msb, MIDI::UInt7 lsb) : msb_(msb), lsb_(lsb) {}

    constexpr MIDI::UInt7 msb() const { return msb_; }
    constexpr MIDI::UInt7 lsb() const { return lsb_; }
    MIDI::UInt14 uInt14Value() const { return MIDI::UInt14(*this); }

    friend constexpr bool operator==(const UInt7Pair&, const UInt7Pair&) = default;

private:
    MIDI::UInt7 msb_;
    MIDI::UInt7 lsb_;
};

template <int Bits>
MIDI::FixedWidthUInt<Bits>::FixedWidthUInt(const MIDIFixedWidthDetail::UInt7Pair& pair)
    requires(Bits == 14)
    : value_(static_cast<Storage>(pair.msb().value() * 128u + pair.lsb().value()))
{
}

template <int Bits>
MIDIFixedWidthDetail::UInt7Pair MIDI::FixedWidthUInt<Bits>::midiUInt7Pair() const
    requires(Bits == 14)
{
    // A decoded value above 16383 keeps its lower 14 bits here.
    return {MIDI::UInt7::clamping((value_ >> 7) & 0x7F), MIDI::UInt7::clamping(value_ & 0x7F)};
}

template <int Bits>
std::optional<MIDI::FixedWidthUInt<Bits>> MIDI::FixedWidthUInt<Bits>::decoded(const QVariantMap& container, QString* error)
{
    const auto fail = [error](const QString& reason) -> std::optional<FixedWidthUInt> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const auto found = container.constFind(key());
    if (found == container.constEnd())
        return fail(QStringLiteral("no entry \"%1\"").arg(key()));
    const QVariant& entry = *found;
    bool ok = false;
    qulonglong number = 0;
    switch (entry.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: {
        const qlonglong signedNumber = entry.toLongLong(&ok);
        ok = ok && signedNumber >= 0;
        number = static_cast<qulonglong>(signedNumber);
        break;
    }
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        number = entry.toULongLong(&ok);
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        // A number read from JSON arrives as a double; a whole one counts.
        const double real = entry.toDouble(&ok);
        ok = ok && std::isfinite(real) && real >= 0 && real < 18446744073709551616.0 && std::trunc(real) == real;
        if (ok)
            number = static_cast<qulonglong>(real);
        break;
    }
    default:
        break;
    }
    if (!ok)
        return fail(QStringLiteral("the entry \"%1\" is no whole number of 0 or more").arg(key()));
    if (number > std::numeric_limits<Storage>::max())
        return fail(QStringLiteral("the entry \"%1\" (%2) does not fit %3 bits").arg(key()).arg(number)
                        .arg(std::numeric_limits<Storage>::digits));
    FixedWidthUInt result;
    result.value_ = static_cast<Storage>(number);
    return result;
}

template <int Bits>
struct std::hash<MIDI::FixedWidthUInt<Bits>> {
    std::size_t operator()(const MIDI::FixedWidthUInt<Bits>& v) const noexcept
    {
        return std::hash<typename MIDI::FixedWidthUInt<Bits>::Storage>()(v.value());
    }
};

template <>
struct std::hash<MIDI::UInt7::Pair> {
    std::size_t operator()(const MIDI::UInt7::Pair& pair) const noexcept
    {
        return std::hash<std::uint16_t>()(static_cast<std::uint16_t>(pair.msb().value() << 8 | pair.lsb().value()));
    }
};

// Conversions from plain numbers, exact (raising) and Exactly (none outside the range).
template <class T>
    requires std::is_arithmetic_v<T>
MIDI::UInt4 toMIDIUInt4(T source) { return MIDI::UInt4(source); }
template <class T>
    requires std::is_arithmetic_v<T>
MIDI::UInt7 toMIDIUInt7(T source) { return MIDI::UInt7(source); }
template <class T>
    requires std::is_arithmetic_v<T>
MIDI::UInt9 toMIDIUInt9(T source) { return MIDI::UInt9(source); }
template <class T>
    requires std::is_arithmetic_v<T>
MIDI::UInt14 toMIDIUInt14(T source) { return MIDI::UInt14(source); }
template <class T>
    requires std::is_arithmetic_v<T>
MIDI::UInt25 toMIDIUInt25(T source) { return MIDI::UInt25(source); }
template <class T>
    requires std::is_arithmetic_v<T>
std::optional<MIDI::UInt4> toMIDIUInt4Exactly(T source) { return MIDI::UInt4::exactly(source); }
template <class T>
    requires std::is_arithmetic_v<T>
std::optional<MIDI::UInt7> toMIDIUInt7Exactly(T source) { return MIDI::UInt7::exactly(source); }
template <class T>
    requires std::is_arithmetic_v<T>
std::optional<MIDI::UInt9> toMIDIUInt9Exactly(T source) { return MIDI::UInt9::exactly(source); }
template <class T>
    requires std::is_arithmetic_v<T>
std::optional<MIDI::UInt14> toMIDIUInt14Exactly(T source) { return MIDI::UInt14::exactly(source); }
template <class T>
    requires std::is_arithmetic_v<T>
std::optional<MIDI::UInt25> toMIDIUInt25Exactly(T source) { return MIDI::UInt25::exactly(source); }

// What the five types share: the operations every MIDI integer offers.
template <class T>
concept TavironIntegerProtocol = requires(T v, std::int64_t n) {
    typename T::Storage;
    { v.value() } -> std::same_as<typename T::Storage>;
    { T::bitWidth } -> std::convertible_to<std::int64_t>;
    { T::min() } -> std::same_as<T>;
    { T::max() } -> std::same_as<T>;
    { v.intValue() } -> std::same_as<std::int64_t>;
    { T::exactly(n) } -> std::same_as<std::optional<T>>;
    { T::clamping(n) } -> std::same_as<T>;
    { v.advanced(n) } -> std::same_as<T>;
};

namespace MIDIByte {

// A byte as two 4-bit halves.
struct Nibbles {
    MIDI::UInt4 high;
    MIDI::UInt4 low;
};

inline Nibbles nibbles(std::uint8_t byte)
{
    return {MIDI::UInt4::clamping(byte >> 4), MIDI::UInt4::clamping(byte & 0x0F)};
}

inline std::uint8_t fromNibbles(MIDI::UInt4 high, MIDI::UInt4 low)
{
    // A decoded nibble above 15 keeps its lower four bits.
    return static_cast<std::uint8_t>((high.value() & 0x0F) << 4 | (low.value() & 0x0F));
}

}  // namespace MIDIByte
