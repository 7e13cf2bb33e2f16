#pragma once
// The client-side sender: pushes a client's configuration, control positions, raw MIDI, change
// data and files towards the desktop through the client's transport (VXEncodedBroadcasterService).
//
// While a configuration or change transfer runs (isSyncing()), range packets are held back: a
// position for a control the desktop does not know yet would be lost. Raw MIDI still goes. While
// isConnectedToVelmoraCentral() is false, everything but a configuration transfer and
// sendSceneAborted() does nothing. With no service, nothing is sent and no transfer starts.
//
// A transfer ends when its progress reaches 1.0, when it stalls (no progress for stallTimeout(),
// logged) or, for a configuration, with sendSceneAborted(): a transport that never reports the end
// must not hold range packets back for ever.
//
// Main thread only. The progress callbacks handed to the service hold the broadcaster weakly:
// once it is gone they only pass progress on to the caller's block.

#include "VXEncodedBroadcasterService.h"

#include <QByteArray>

#include <chrono>
#include <memory>

class KTEncodedRangeCommand;
class KTFileRepresentation;
class VXBluetoothMIDICommandPure;

class VXEncodedBroadcaster {
public:
    // How long a transfer may go without progress before it counts as failed: a transport sends a
    // configuration in many small steps, each well under a second.
    static constexpr std::chrono::milliseconds kDefaultStallTimeout{10000};

    VXEncodedBroadcaster();
    ~VXEncodedBroadcaster();
    VXEncodedBroadcaster(const VXEncodedBroadcaster&) = delete;
    VXEncodedBroadcaster& operator=(const VXEncodedBroadcaster&) = delete;

    // Set by the owner, who knows the link.
    bool isConnectedToVelmoraCentral() const { return isConnectedToVelmoraCentral_; }
    void setIsConnectedToVelmoraCentral(bool connected) { isConnectedToVelmoraCentral_ = connected; }
    // A configuration or change transfer runs.
    bool isSyncing() const;
    const std::shared_ptr<VXEncodedBroadcasterService>& service() const { return service_; }
    void setService(std::shared_ptr<VXEncodedBroadcasterService> service) { service_ = std::move(service); }
    // Tests shorten it; applies to transfers started afterwards.
    std::chrono::milliseconds stallTimeout() const;
    void setStallTimeout(std::chrono::milliseconds timeout);

    // Sends a configuration whether connected or not; progressionBlock, when given, sees every
    // progress the service reports.
    void startSyncingEncodedConfigurationData(const QByteArray& data, VXEncodedBroadcasterProgress progressionBlock = {});
    // Forwards the abort and ends the configuration transfers under way.
    void sendSceneAborted();
    // The command's packet, when a command is given (and writes one), connected and not syncing.
    void sendRangeDataCommand(const KTEncodedRangeCommand* command);
    // When connected, also while syncing.
    void sendPureMIDIDataCommand(const VXBluetoothMIDICommandPure& command);
    // Change data (the change command's JSON), when connected; each is a transfer.
    void deleteDataWrappersWithData(const QByteArray& data);
    void addDataWrappersWithData(const QByteArray& data);
    void syncChangesToDataWrappersWithData(const QByteArray& data);
    // When connected; completion is the caller's and goes to the service as it is.
    void sendFile(const std::shared_ptr<KTFileRepresentation>& file, VXEncodedBroadcasterProgress completion);
    // Does nothing: the owner ends the link.
    void disconnect() {}

private:
    class Transfers;

    void sendChangeData(const QByteArray& data, const char* finishedLine);

    bool isConnectedToVelmoraCentral_ = false;
    std::shared_ptr<VXEncodedBroadcasterService> service_;
    // Shared with the progress callbacks, which hold it weakly.
    std::shared_ptr<Transfers> transfers_;
};
