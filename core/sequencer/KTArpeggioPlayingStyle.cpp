/*
 * Converts raw bytes to arpeggio playing styles and names each style with translated text.
 */
#include "KTArpeggioPlayingStyle.h"

#include "KTLocalizedString.h"

std::optional<KTArpeggioPlayingStyle> KTArpeggioPlayingStyleFromRawValue(quint8 rawValue)
{
    // The values run from 0 to 3 without gaps, so one comparison with the highest value rejects
    // every unknown byte.
    if (rawValue > static_cast<quint8>(KTArpeggioPlayingStyle::pinky))
        return std::nullopt;
    return static_cast<KTArpeggioPlayingStyle>(rawValue);
}

QString stringValue(KTArpeggioPlayingStyle style)
{
    switch (style) {
    case KTArpeggioPlayingStyle::none: return KTLocalizedString("None");
    case KTArpeggioPlayingStyle::thumb: return KTLocalizedString("Thumb");
    case KTArpeggioPlayingStyle::middle: return KTLocalizedString("Middle");
    case KTArpeggioPlayingStyle::pinky: return KTLocalizedString("Pinky");
    }
    // This is reached only if the style holds a value outside the four cases.
    return QString();
}
