#pragma once
// Arithmetic of a transport position counted in sixteenth notes (MIDI beats), as the MIDI engine
// reports it: bars of 16 sixteenths, beats of 4, all counted from 1.
//
// Positions are whole numbers of sixteenths from 0 upward in operation; a value whose result does
// not fit 32 bits (or is not a number) gives the nearest 32-bit value (0 for not a number).

#include <QString>

#include <array>
#include <cstdint>

namespace DoubleExtensions {

// value rounded to the given number of decimal places, halves away from zero (2.25 → 2.3).
double rounded(double value, int places);

// floor(position / 16) + 1.
std::int32_t bar(double position);
// floor((position / 4) mod 4) + 1: the quarter-note beat within the bar.
std::int32_t beat(double position);
// (position mod 4) + 1, the fraction cut toward zero: the sixteenth within the beat.
std::int32_t beatDivision(double position);
// {bar, beat, beatDivision}.
std::array<std::int32_t, 3> beatComponents(double position);

// The value taken as quarter notes: "bar:beat:sixteenth", each from 1 ("1:1:1" for 0, "2:2:3" for 5.5).
QString timeString(double quarterNotes);

}  // namespace DoubleExtensions
