#pragma once
// The framework's entry: one call at launch starts the connection hub (and with it both transport
// managers), the connection type configuration and the shared MIDI manager with its virtual source.

#include "VelmoraCoreMacExport.h"

#include <QString>

class VELMORA_EXPORT VelmoraCoreBaseMac {
public:
    VelmoraCoreBaseMac() = delete;

    // In this order: the hub (product, version), a KTConnectionTypeConfiguration with every kind off
    // and the product name, the shared minimal KTMIDIManager on it; then isInitiated() is true.
    // apiVersion is taken and not used: the hub checks clients against its own "2.1".
    static void instantiateWithProductToSendOut(const QString& product, const QString& version, const QString& apiVersion);
    static bool isInitiated();
};
