/*
 * Forwards encoded configuration, change, MIDI, range and file data to service_, in most cases
 * only while connected. Configuration and change sends are tracked in a shared Transfers object;
 * while any of them is tracked, isSyncing is true and range commands are dropped. The service
 * progress callbacks hold only a weak pointer to Transfers, so reports that arrive after the
 * broadcaster is gone do nothing. A transfer ends at progress 1.0, on sendSceneAborted for
 * configuration transfers, or when its watchdog sees no progress report within stallTimeout.
 */
#include "VXEncodedBroadcaster.h"

#include "KTEncodedRangeCommand.h"
#include "KTLog.h"
#include "VXBluetoothMIDICommandPure.h"

#include <QTimer>

#include <map>

// The transfers under way, each with a watchdog that ends it when its progress stops moving.
class VXEncodedBroadcaster::Transfers {
public:
    enum class Kind { configuration, change };

    std::chrono::milliseconds stallTimeout = kDefaultStallTimeout;

    bool empty() const { return transfers_.empty(); }

    // A new transfer; finishedLine is logged when it reaches 1.0.
    quint64 begin(Kind kind, const char* finishedLine)
    {
        // IDs start at 1 and only grow, so a late report for an ended transfer finds no entry and
        // is ignored.
        const quint64 id = nextID_++;
        auto watchdog = std::make_unique<QTimer>();
        watchdog->setSingleShot(true);
        // The timer is its own connection context, so destroying it together with its entry also
        // removes the connection.
        QObject::connect(watchdog.get(), &QTimer::timeout, watchdog.get(), [this, id] { stalled(id); });
        watchdog->start(stallTimeout);
        transfers_.emplace(id, Transfer{kind, finishedLine, std::move(watchdog)});
        return id;
    }

    void progress(quint64 id, float progress)
    {
        const auto it = transfers_.find(id);
        if (it == transfers_.end())
            return;
        // Progress runs from 0 to 1; anything at or past the end is the end.
        if (progress >= 1.0f) {
            qCInfo(lcConnection, "%s", it->second.finishedLine);
            transfers_.erase(it);
            return;
        }
        // Each report restarts the watchdog with the current stallTimeout, so a changed timeout
        // applies from the next report or the next transfer.
        it->second.watchdog->start(stallTimeout);
    }

    void endAll(Kind kind)
    {
        // Erasing a transfer destroys its watchdog, which stops it, so no stall warning follows.
        std::erase_if(transfers_, [kind](const auto& entry) { return entry.second.kind == kind; });
    }

private:
    struct Transfer {
        Kind kind;
        const char* finishedLine;
        std::unique_ptr<QTimer> watchdog;
    };

    void stalled(quint64 id)
    {
        const auto it = transfers_.find(id);
        if (it == transfers_.end())
            return;
        qCWarning(lcConnection, "%s transfer made no progress for %lld ms; taken as failed, range commands go out again",
                  it->second.kind == Kind::configuration ? "configuration" : "change",
                  static_cast<long long>(stallTimeout.count()));
        // Erased on a later turn: this runs inside the watchdog's own signal.
        it->second.watchdog.release()->deleteLater();
        transfers_.erase(it);
    }

    std::map<quint64, Transfer> transfers_;
    quint64 nextID_ = 1;
};

VXEncodedBroadcaster::VXEncodedBroadcaster() : transfers_(std::make_shared<Transfers>()) {}
VXEncodedBroadcaster::~VXEncodedBroadcaster() = default;

bool VXEncodedBroadcaster::isSyncing() const
{
    return !transfers_->empty();
}

std::chrono::milliseconds VXEncodedBroadcaster::stallTimeout() const
{
    return transfers_->stallTimeout;
}

void VXEncodedBroadcaster::setStallTimeout(std::chrono::milliseconds timeout)
{
    transfers_->stallTimeout = timeout;
}

void VXEncodedBroadcaster::startSyncingEncodedConfigurationData(const QByteArray& data,
                                                                 VXEncodedBroadcasterProgress progressionBlock)
{
    if (!service_)
        return;
    const quint64 id = transfers_->begin(Transfers::Kind::configuration, "finished syncing");
    // The caller's progressionBlock is called on every report, even after the transfer has ended
    // or the broadcaster has been destroyed.
    service_->startSceneSyncData(data, [weak = std::weak_ptr(transfers_), id, progressionBlock](float progress) {
        if (const auto transfers = weak.lock())
            transfers->progress(id, progress);
        if (progressionBlock)
            progressionBlock(progress);
    });
}

void VXEncodedBroadcaster::sendSceneAborted()
{
    // Only configuration transfers end here; change transfers keep blocking range commands until
    // they finish or stall.
    transfers_->endAll(Transfers::Kind::configuration);
    if (service_)
        service_->sendSceneAborted();
}

void VXEncodedBroadcaster::sendRangeDataCommand(const KTEncodedRangeCommand* command)
{
    // Range commands are dropped, not queued, while any transfer is tracked. A command whose data
    // is empty sends nothing.
    if (!command || !isConnectedToVelmoraCentral_ || isSyncing() || !service_)
        return;
    qCDebug(lcConnection).noquote() << "range command" << command->description();
    if (const auto data = command->data())
        service_->sendRangeData(*data);
}

void VXEncodedBroadcaster::sendPureMIDIDataCommand(const VXBluetoothMIDICommandPure& command)
{
    // MIDI data is not held back by a sync.
    if (isConnectedToVelmoraCentral_ && service_)
        service_->sendPureMIDIData(command.data());
}

void VXEncodedBroadcaster::deleteDataWrappersWithData(const QByteArray& data)
{
    sendChangeData(data, "did finish sending delete data");
}

void VXEncodedBroadcaster::addDataWrappersWithData(const QByteArray& data)
{
    sendChangeData(data, "did finish sending add data");
}

void VXEncodedBroadcaster::syncChangesToDataWrappersWithData(const QByteArray& data)
{
    sendChangeData(data, "did finish sending add data");
}

void VXEncodedBroadcaster::sendChangeData(const QByteArray& data, const char* finishedLine)
{
    if (!isConnectedToVelmoraCentral_ || !service_)
        return;
    const quint64 id = transfers_->begin(Transfers::Kind::change, finishedLine);
    service_->sendChangeData(data, [weak = std::weak_ptr(transfers_), id](float progress) {
        if (const auto transfers = weak.lock())
            transfers->progress(id, progress);
    });
}

void VXEncodedBroadcaster::sendFile(const std::shared_ptr<KTFileRepresentation>& file,
                                    VXEncodedBroadcasterProgress completion)
{
    if (isConnectedToVelmoraCentral_ && service_)
        service_->sendFile(file, std::move(completion));
}
