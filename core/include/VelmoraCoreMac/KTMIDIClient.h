#pragma once
// The MIDI port layer: one client of the system's MIDI service, with a name, a model and a
// manufacturer, and the virtual endpoints it publishes, each kept under a tag.
//
// A virtual output's unique ID persists in the user defaults (KTUserDefaults) under a key the caller
// names: a stored ID is given to the new endpoint again, and the endpoint's ID is stored after it is
// made. An ID that cannot be given again (another endpoint carries it) is dropped and the endpoint
// made without it, so that one bad stored value never costs the output at every start.
//
// Backends (KTRtMidiClient for ALSA/JACK, a memory fake in the tests) implement the protected hooks;
// KTMIDIClientFactory picks one. All calls on the main thread.
//
// Changes in the MIDI system reach the notification handler, on whatever thread the backend learns
// of them; set it before start(). Limitation: RtMidi reports no such changes, so on ALSA and JACK
// the handler is never called.

#include "KTMIDINotification.h"
#include "KTMIDIOutput.h"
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
    using NotificationHandler = std::function<void(const KTMIDINotification& notification)>;

    KTMIDIClient(const QString& name, const QString& model, const QString& manufacturer);
    virtual ~KTMIDIClient();
    KTMIDIClient(const KTMIDIClient&) = delete;
    KTMIDIClient& operator=(const KTMIDIClient&) = delete;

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

private:
    QString name_;
    QString model_;
    QString manufacturer_;
    bool started_ = false;
    OutputMap outputs_;
    NotificationHandler notificationHandler_;
};
