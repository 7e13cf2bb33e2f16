#pragma once
// The handling every transport shares: the Bluetooth LE manager and the USB manager derive from
// this class and hand it each message of a client with the client record the hub lists for it.
//
//   configuration   didReceiveSyncData()      the client's KTEncodedConfiguration is replaced
//   change command  didReceiveChangeData()    the configuration is edited
//   range packet    didReceiveRangeData()     axis positions are set; the MIDI follows (below)
//   raw MIDI        didReceivePureMIDIData()  sent as it is (note on/off, CC, PC, pitch bend)
//   file record     didReceiveFileRepData()   saved where the user chooses
//
// A message is handled only for a client that the hub accepted (isAcceptedClient()); from any
// other client, or with no client, it is dropped with a rate-limited line.
//
// Once a configuration is taken, one handler for the whole process observes every range
// container's change notification and sends the container's MIDI value through
// KTCentralTransmissionManager, at most once per change, however many transport managers exist.
//
// Main thread only. Received files are inflated and written on a worker queue, so a large file
// never holds up the MIDI of the main loop; the answers (alerts) come back on the main thread.

#include "VelmoraCoreMacExport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <memory>
#include <set>

struct KTEncodedRangeValue;
class KTMidiAxisData;
class KTMidiAxisDataWrapper;
class KTMidiRangeContainer;
struct KTNotification;
class KTSerialQueue;
class KTTransmissionManager;
class VXClient;

class VELMORA_EXPORT KTCentralConnectionTypeManager {
public:
    using AcceptedClientTest = std::function<bool(const std::shared_ptr<VXClient>& client)>;

    KTCentralConnectionTypeManager();
    virtual ~KTCentralConnectionTypeManager();
    KTCentralConnectionTypeManager(const KTCentralConnectionTypeManager&) = delete;
    KTCentralConnectionTypeManager& operator=(const KTCentralConnectionTypeManager&) = delete;

    // --- messages from a client (client as the hub lists it; may be null)

    // JSON, gzip-compressed or not. Refused data (bad gzip, not a JSON object, over the input
    // limits) is logged and the client keeps its previous configuration. A configuration that is
    // replaced stops its transitions.
    void didReceiveSyncData(const QByteArray& data, const std::shared_ptr<VXClient>& client);
    void didReceiveChangeData(const QByteArray& data, const std::shared_ptr<VXClient>& client);
    // A KTEncodedRangeCommand packet; values for unknown controls are skipped, the others applied.
    void didReceiveRangeData(QByteArrayView data, const std::shared_ptr<VXClient>& client);
    // A VXBluetoothMIDICommandPure (3 bytes).
    void didReceivePureMIDIData(QByteArrayView data, const std::shared_ptr<VXClient>& client);
    // A KTFileRepresentation as JSON. The user is asked where to save it (KTFileSaveChooser) under
    // its name reduced to a plain base name; the inflated contents are written there atomically.
    // Failures are told through KTAlertPresenter.
    void didReceiveFileRepData(const QByteArray& data, const std::shared_ptr<VXClient>& client);

    // --- acceptance

    // True when messages of this client are handled. A null client never is; otherwise the
    // acceptance test decides, and without one nothing is accepted. Transports may override.
    virtual bool isAcceptedClient(const std::shared_ptr<VXClient>& client) const;
    // Set by whoever knows which clients are accepted (the hub).
    void setAcceptedClientTest(AcceptedClientTest test) { acceptedClientTest_ = std::move(test); }

    // The client's connection ended: its configuration's transitions stop and its transmitting
    // indicator ends (with its stopped notification) and is dropped. For the hub.
    static void clientDidDisconnect(const std::shared_ptr<VXClient>& client);

    // --- container changes

    // Installs the process's change handler the first time it is called on this manager; the
    // handler stays while any manager that installed it lives.
    void registerValueChangeObserversIfNeeded();
    bool didRegisterValueChangeObservers() const { return observers_ != nullptr; }

    // The handler of "NotificationRangeContainerDidChangeValue": the container, data wrapper and
    // "newValue" of the user info go to handleRangeContainerValueDidChange() with the shared
    // transmission manager.
    static void rangeContainerValueDidChange(const KTNotification& notification);
    // Maps the changed position (the container's current one when none is given) to its MIDI value
    // and sends it by signal type: 0
    // control change (controllerNumber, value, channel), 1 note on (controllerNumber as the note,
    // value as the velocity), 2 program change (controllerNumber; the value only decides whether
    // it goes), 3 pitch bend (value clamped to 16383); other types send nothing. A value equal to
    // the last one sent is skipped unless the container sends always or the data wrapper's
    // broadcast policy is 2. A position without a MIDI value sends nothing and leaves the last
    // value alone.
    static void handleRangeContainerValueDidChange(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                                                   const std::shared_ptr<KTMidiAxisDataWrapper>& dataWrapper,
                                                   KTTransmissionManager& transmissionManager,
                                                   const std::optional<QList<double>>& changedPosition = std::nullopt);
    // Nothing posts these; their handlers do nothing.
    static void axisValueDidChange(const KTNotification&) {}
    static void wrapperValueDidChange(const KTNotification&) {}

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
    struct ValueChangeObservers;
    // The process's one set of change observers, alive while a manager that installed it lives.
    static std::weak_ptr<ValueChangeObservers>& processObservers();

    // Logs the drop (rate-limited) and answers false for a client whose messages are not handled.
    bool acceptsMessageFromClient(const std::shared_ptr<VXClient>& client, const char* kind) const;
    void saveReceivedFile(const QByteArray& compressed, const QString& path);

    AcceptedClientTest acceptedClientTest_;
    std::shared_ptr<ValueChangeObservers> observers_;
    bool didSyncSceneData_ = false;
    // Inflates and writes received files; made on first use.
    std::shared_ptr<KTSerialQueue> fileQueue_;
    // Clients whose received file waits for the user's answer (identity only, never dereferenced).
    std::shared_ptr<std::set<const VXClient*>> clientsWithOpenSavePrompt_ = std::make_shared<std::set<const VXClient*>>();
};
