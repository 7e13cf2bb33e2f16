#pragma once
// A chord. Part of the framework's interface; it carries nothing yet.

#include "VelmoraCoreMacExport.h"

class VELMORA_EXPORT KTChord {
public:
    KTChord() = default;
};
