#pragma once
// The framework's version, as the build recorded it: a number (major.minor) and the full text.

extern const double VelmoraCoreMacVersionNumber;
extern const unsigned char VelmoraCoreMacVersionString[];
