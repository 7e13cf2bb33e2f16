#pragma once
// One connected client as a connected panel lists it.

#include <QString>

struct KTConnectedClient {
    QString name;
    // The line under the name: product, version, system.
    QString meta;
    // Sending MIDI right now.
    bool isTransmitting = false;

    bool operator==(const KTConnectedClient&) const = default;
};
