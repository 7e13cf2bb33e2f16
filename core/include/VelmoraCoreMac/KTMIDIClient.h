#pragma once
// The MIDI port layer: one client of the system's MIDI service, with a name, a model and a
// manufacturer, the virtual endpoints it publishes and the connections it makes to other programs'
// endpoints, each kept under a tag.
//
// A virtual endpoint's unique ID persists in the user defaults (KTUserDefaults) under a key the caller
// names: a stored ID is given to the new endpoint again, and the endpoint's ID is stored after it is
// made. An ID that cannot be given again (another endpoint carries it) is dropped and the endpoint
// made without it, so that one bad stored value never costs the output at every start.
//
// Received MIDI reaches the receiver given with an input or input connection on the main thread,
// in batches (KTMIDIReceiveQueue); the backends' library threads never call into the caller.
//
// Backends (KTLinuxMidiClient for ALSA/JACK, a memory fake in the tests) implement the protected hooks;
// KTMIDIClientFactory picks one. All calls on the main thread.
//
// Changes in the MIDI system reach the notification handler, on whatever thread the backend learns
// of them; set it before start(). Limitation: RtMidi reports no such changes, so on ALSA and JACK
// the handler is never called.

#include "KTMIDIConnection.h"
#include "KTMIDIEndpoint.h"
#include "KTMIDIInput.h"
#include "KTMIDINotification.h"
#include "KTMIDIOutput.h"
#include "KTMIDIReceiveQueue.h"
#include "KTMIDIResult.h"
#include "VelmoraCoreMacExport.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class VELMORA_EXPORT KTMIDIClient {
public:
    using OutputMap = QMap<QString, std::shared_ptr<KTMIDIOutput>>;
    using InputMap = QMap<QString, std::shared_ptr<KTMIDIInput>>;
    using InputConnectionMap = QMap<QString, std::shared_ptr<KTMIDIInputConnection>>;
    using OutputConnectionMap = QMap<QString, std::shared_ptr<KTMIDIOutputConnection>>;
    using NotificationHandler = std::function<void(const KTMIDINotification& notification)>;

    KTMIDIClient(const QString& name, const QString& model, const QString& manufacturer);
    virtual ~KTMIDIClient();
    KTMIDIClient(const KTMIDIClient&) = delete;
    KTMIDIClient& operator=(const KTMIDIClient&) = delete;

    // Whether a thread of a backend is still inside the MIDI system's library, opening or closing a
    // client on a server that does not answer. At the end of the program such a thread must not
    // keep the process alive: the program ends without waiting for it (and without running
    // static destructors under it).
    static bool backgroundWorkPending();

    QString name() const { return name_; }
    QString model() const { return model_; }
    QString manufacturer() const { return manufacturer_; }
    // Which MIDI system this client talks to, for log lines ("ALSA sequencer", "JACK", ...).
    virtual QString backendName() const = 0;

    // Opens the connection to the MIDI system. Starting a started client does nothing.
    KTMIDIResult start();
    bool isStarted() const { return started_; }

    // Publishes a virtual source named displayName and keeps it under tag. An output kept under
    // that tag before is closed first (so a backend that names ports by client keeps the name),
    // also when the new one then cannot be made. uniqueIDDefaultsKey empty: the ID is not persisted.
    // Fails with Code::clientNotStarted when start() has not succeeded.
    KTMIDIResult addManagedVirtualOutput(const QString& displayName, const QString& tag,
                                         const QString& uniqueIDDefaultsKey);

    // The managed outputs by tag, in tag order.
    const OutputMap& managedOutputs() const { return outputs_; }

    // Publishes a virtual destination named displayName, whose messages reach receiver, and keeps
    // it under tag; otherwise as addManagedVirtualOutput.
    KTMIDIResult addManagedVirtualInput(const QString& displayName, const QString& tag,
                                        const QString& uniqueIDDefaultsKey, KTMIDIReceiver receiver);
    const InputMap& managedInputs() const { return inputs_; }

    // Every source (other programs' outputs and this client's own) and every destination of the
    // MIDI system now, in the system's order. Empty when the client is not started.
    QList<KTMIDIEndpoint> sources() const;
    QList<KTMIDIEndpoint> destinations() const;
    // The devices of the MIDI system with their entities.
    QList<KTMIDIDevice> devices() const;
    // The properties of a MIDI object (an entity's objectRef): 0 and the properties, or the system's
    // non-zero status.
    int objectProperties(std::int64_t objectRef, QVariant& properties) const;

    // Reads every source that criteria match, now and as they come (refreshConnections), and keeps
    // the connection under tag, replacing the one kept there before. Matching no source is no
    // failure: the connection waits for one. Fails when the client is not started or a matched
    // source cannot be read (the connection is then not kept).
    KTMIDIResult addInputConnection(const KTMIDIEndpointCriteria& criteria, const QString& tag, KTMIDIReceiver receiver);
    const InputConnectionMap& managedInputConnections() const { return inputConnections_; }
    // The same for sending to every destination criteria match.
    KTMIDIResult addOutputConnection(const KTMIDIEndpointCriteria& criteria, const QString& tag);
    const OutputConnectionMap& managedOutputConnections() const { return outputConnections_; }

    // Makes every connection follow its criteria: lets go of endpoints that are gone and connects
    // those that match now. Endpoints that cannot be connected are tried again at the next refresh.
    void refreshConnections();
    // An empty handler drops notifications.
    void setNotificationHandler(NotificationHandler handler) { notificationHandler_ = std::move(handler); }

protected:
    // For backends: hands one change to the handler, on the caller's thread.
    void deliverNotification(const KTMIDINotification& notification) const
    {
        if (notificationHandler_)
            notificationHandler_(notification);
    }

    virtual KTMIDIResult startClient() = 0;
    // Makes a virtual source. With a uniqueID the source must carry it, or the call fails with
    // Code::uniqueIDNotAvailable; without one the backend assigns an ID.
    virtual KTMIDIResult createVirtualOutput(const QString& displayName, std::optional<std::int32_t> uniqueID,
                                             std::shared_ptr<KTMIDIOutput>& created) = 0;
    // The same for a virtual destination whose messages go to receiver. The default fails: the
    // backend cannot receive.
    virtual KTMIDIResult createVirtualInput(const QString& displayName, std::optional<std::int32_t> uniqueID,
                                            KTMIDIReceiver receiver, std::shared_ptr<KTMIDIInput>& created);
    // A port of this client reading source (portName names it where the system shows it), and one
    // sending to destination. The defaults fail.
    virtual KTMIDIResult connectSource(const KTMIDIEndpoint& source, const QString& portName, KTMIDIReceiver receiver,
                                       std::shared_ptr<KTMIDIInput>& created);
    virtual KTMIDIResult connectDestination(const KTMIDIEndpoint& destination, const QString& portName,
                                            std::shared_ptr<KTMIDIOutput>& created);
    // What the system lists; the defaults list nothing. Called only on a started client.
    virtual QList<KTMIDIEndpoint> listSources() const;
    virtual QList<KTMIDIEndpoint> listDestinations() const;
    virtual QList<KTMIDIDevice> listDevices() const;
    // The default knows no object: a non-zero status.
    virtual int readObjectProperties(std::int64_t objectRef, QVariant& properties) const;

private:
    // Makes an endpoint with the ID stored under uniqueIDDefaultsKey, or a new one when that ID
    // cannot be given again, and stores the ID the endpoint took.
    KTMIDIResult createWithStoredUniqueID(const QString& displayName, const QString& uniqueIDDefaultsKey,
                                          const std::function<KTMIDIResult(std::optional<std::int32_t>)>& create,
                                          const std::function<std::int32_t()>& createdID);
    template <class Connection>
    void followCriteria(Connection& connection, const QString& tag, const QList<KTMIDIEndpoint>& endpoints);

    QString name_;
    QString model_;
    QString manufacturer_;
    bool started_ = false;
    OutputMap outputs_;
    InputMap inputs_;
    InputConnectionMap inputConnections_;
    OutputConnectionMap outputConnections_;
    NotificationHandler notificationHandler_;
};
