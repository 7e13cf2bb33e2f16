#pragma once
// Which held notes an arpeggio repeats as pedal notes before every other note: none, the lowest
// (thumb), one middle note, or the highest (pinky).

#include <QString>
#include <QtGlobal>

#include <optional>

enum class KTArpeggioPlayingStyle : quint8 { none = 0, thumb = 1, middle = 2, pinky = 3 };

// Nothing for a raw value of 4 or more.
std::optional<KTArpeggioPlayingStyle> KTArpeggioPlayingStyleFromRawValue(quint8 rawValue);
// "None", "Thumb", "Middle" or "Pinky", translated.
QString stringValue(KTArpeggioPlayingStyle style);
