#pragma once
// The framework's version, as the build recorded it: a number (major.minor) and the full text.

#include "VelmoraCoreMacExport.h"

VELMORA_EXPORT extern const double VelmoraCoreMacVersionNumber;
VELMORA_EXPORT extern const unsigned char VelmoraCoreMacVersionString[];
