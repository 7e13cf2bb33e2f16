#pragma once
// The shape of a step. Stored and read back; nothing gives the shapes a meaning yet.

#include <QtGlobal>

#include <optional>

enum class KTSequencerStepShape : qint64 { shape0 = 0, shape1 = 1, shape2 = 2 };

// Nothing for a raw value other than 0, 1 and 2.
inline std::optional<KTSequencerStepShape> KTSequencerStepShapeFromRawValue(qint64 rawValue)
{
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return static_cast<KTSequencerStepShape>(rawValue);
}
