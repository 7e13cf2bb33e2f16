#pragma once
// A chord. Part of the framework's interface; it carries nothing yet.

class KTChord {
public:
    KTChord() = default;
};
