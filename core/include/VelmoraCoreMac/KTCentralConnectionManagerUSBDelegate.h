#pragma once
// What the connection hub tells the application about USB clients. Every call comes on the main
// thread; the first argument is the hub.

#include "VelmoraCoreMacExport.h"

#include <memory>

class KTCentralConnectionManager;
class VXUSBClient;

class VELMORA_EXPORT KTCentralConnectionManagerUSBDelegate {
public:
    virtual ~KTCentralConnectionManagerUSBDelegate() = default;

    // The client was accepted (state 1) and listed.
    virtual void didConnectToUSBClient(KTCentralConnectionManager* manager, const std::shared_ptr<VXUSBClient>& client) = 0;
    // The client was refused: its API version is too new (not listed), its description held no
    // client record (a listed placeholder of state 2 with an error message), or a client with its
    // unique identifier is already connected (not listed).
    virtual void didRefuseToConnectUSBClient(KTCentralConnectionManager* manager,
                                             const std::shared_ptr<VXUSBClient>& client) = 0;
    // A USB channel ended; client is the one that was listed for it, or null when none was.
    virtual void didDisconnectFromUSBClient(KTCentralConnectionManager* manager,
                                            const std::shared_ptr<VXUSBClient>& client) = 0;
};
