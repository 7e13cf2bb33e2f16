#pragma once
// The handling every transport shares: the Bluetooth LE manager and the USB manager derive from
// this class and hand it each message of a client with the client record the hub lists for it.
//
//   configuration   didReceiveSyncData()      the client's KTEncodedConfiguration is replaced
//   change command  didReceiveChangeData()    the configuration is edited
//   range packet    didReceiveRangeData()     axis positions are set; the MIDI follows (below)
//   raw MIDI        didReceivePureMIDIData()  sent as it is (note on/off, CC, PC, pitch bend)
//   file record     didReceiveFileRepData()   saved where the user chooses (KTReceivedFileSaver)
//
// A message is handled only for a client that the hub accepted (isAcceptedClient()); from any
// other client, or with no client, it is dropped with a rate-limited line. Payloads are views of
// the transport's buffer, valid during the call.
//
// Once a configuration is taken, one mapping for the whole process (KTRangeContainerMIDIMapping)
// observes every range container's change and sends the container's MIDI value through the
// transmission manager, at most once per change, however many transport managers exist.
//
// Collaborators come from whoever makes the transport (the hub): the acceptance test and the
// transmission manager. Main thread only.

#include "VelmoraCoreMacExport.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct KTEncodedRangeValue;
class KTCentralTransmissionManager;
class KTMidiAxisData;
class KTMidiAxisDataWrapper;
class KTMidiRangeContainer;
class KTRangeContainerMIDIMapping;
class KTReceivedFileSaver;
class KTTransmissionManager;
class VXClient;

class VELMORA_EXPORT KTCentralConnectionTypeManager {
public:
    using AcceptedClientTest = std::function<bool(const std::shared_ptr<VXClient>& client)>;

    KTCentralConnectionTypeManager();
    virtual ~KTCentralConnectionTypeManager();
    KTCentralConnectionTypeManager(const KTCentralConnectionTypeManager&) = delete;
    KTCentralConnectionTypeManager& operator=(const KTCentralConnectionTypeManager&) = delete;

    // --- collaborators

    // Sends the MIDI of raw commands and container changes and keeps the transmitting indicator.
    // Without one, messages of accepted clients are dropped with a line.
    KTCentralTransmissionManager* transmissionManager() const { return transmissionManager_; }
    void setTransmissionManager(KTCentralTransmissionManager* transmissionManager)
    {
        transmissionManager_ = transmissionManager;
    }
    // Set by whoever knows which clients are accepted (the hub).
    void setAcceptedClientTest(AcceptedClientTest test) { acceptedClientTest_ = std::move(test); }

    // --- messages from a client (client as the hub lists it; may be null)

    // JSON, gzip-compressed or not. Refused data (bad gzip, not a JSON object, over the input
    // limits) is logged with the reason and the client keeps its previous configuration. A
    // configuration that is replaced stops its transitions.
    void didReceiveSyncData(QByteArrayView data, const std::shared_ptr<VXClient>& client);
    void didReceiveChangeData(QByteArrayView data, const std::shared_ptr<VXClient>& client);
    // A KTEncodedRangeCommand packet; values for unknown controls are skipped, the others applied.
    void didReceiveRangeData(QByteArrayView data, const std::shared_ptr<VXClient>& client);
    // A VXBluetoothMIDICommandPure (3 bytes). It leaves behind the container changes still waiting
    // for the main loop (see the .cpp).
    void didReceivePureMIDIData(QByteArrayView data, const std::shared_ptr<VXClient>& client);
    // A KTFileRepresentation as JSON, saved where the user chooses.
    void didReceiveFileRepData(QByteArrayView data, const std::shared_ptr<VXClient>& client);

    // --- acceptance

    // True when messages of this client are handled. A null client never is; otherwise the
    // acceptance test decides, and without one nothing is accepted. Transports may override.
    virtual bool isAcceptedClient(const std::shared_ptr<VXClient>& client) const;

    // The client's connection ended: its configuration's transitions stop and its transmitting
    // indicator ends (with its stopped notification) and is dropped. For the hub.
    void clientDidDisconnect(const std::shared_ptr<VXClient>& client);

    // --- container changes

    // Installs the process's mapping the first time it is called on this manager; the mapping
    // stays while any manager that installed it lives.
    void registerValueChangeObserversIfNeeded();
    bool didRegisterValueChangeObservers() const { return mapping_ != nullptr; }

    // The mapping of one change, with the transmission manager given (KTRangeContainerMIDIMapping):
    // the changed position, or the container's current one when none is given.
    static void handleRangeContainerValueDidChange(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                                                   const std::shared_ptr<KTMidiAxisDataWrapper>& dataWrapper,
                                                   KTTransmissionManager& transmissionManager,
                                                   const std::optional<QList<double>>& changedPosition = std::nullopt);

    // True once a configuration message of an accepted client was handled, taken or not.
    bool didSyncSceneData() const { return didSyncSceneData_; }
    void setDidSyncSceneData(bool synced) { didSyncSceneData_ = synced; }

    // Kept for callers; they do nothing.
    void setRangeContainerChangeForAxisData(const std::shared_ptr<KTMidiAxisData>& axisData,
                                            const KTEncodedRangeValue& rangeValue);
    void broadcastRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                                 const QList<double>& rangeValues);
    void broadcastRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                                 const KTEncodedRangeValue& rangeValue);

private:
    // The process's one mapping, alive while a manager that installed it lives.
    static std::weak_ptr<KTRangeContainerMIDIMapping>& processMapping();

    // Logs the drop (rate-limited) and answers false for a client whose messages are not handled,
    // or, for a message that may send MIDI, when there is no transmission manager.
    bool acceptsMessageFromClient(const std::shared_ptr<VXClient>& client, const char* kind, bool sendsMIDI = true) const;

    AcceptedClientTest acceptedClientTest_;
    KTCentralTransmissionManager* transmissionManager_ = nullptr;
    std::shared_ptr<KTRangeContainerMIDIMapping> mapping_;
    bool didSyncSceneData_ = false;
    std::unique_ptr<KTReceivedFileSaver> fileSaver_;
};
