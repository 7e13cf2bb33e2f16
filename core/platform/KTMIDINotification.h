#pragma once
// A change in the MIDI system that a client is told of: the setup as a whole changed, an endpoint
// came or went, or one property of an object changed. The numbers are the MIDI system's kinds of
// notification; a backend that learns of a change it has no kind for uses the nearest one.

#include <QString>

#include <cstdint>

struct KTMIDINotification {
    // Kinds of notification (messageID).
    static constexpr std::int32_t kSetupChanged = 1;
    static constexpr std::int32_t kObjectAdded = 2;
    static constexpr std::int32_t kObjectRemoved = 3;
    static constexpr std::int32_t kPropertyChanged = 4;

    std::int32_t messageID = 0;
    // Size of the record as the MIDI system gave it, in bytes; kept for listeners that pass it on.
    std::uint32_t messageSize = 0;

    // Only for kPropertyChanged: the object whose property changed, the object's kind, the property.
    std::uint32_t object = 0;
    std::int32_t objectType = 0;
    QString propertyName;
};
