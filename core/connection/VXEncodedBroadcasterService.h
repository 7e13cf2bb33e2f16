#pragma once
// The client's transport as VXEncodedBroadcaster sends through it: a configuration transfer, the
// abort of one, range packets, raw MIDI commands, change data and files. The transport is the
// client's own (a device channel, a Bluetooth LE peripheral); the system has none.
//
// Progress callbacks take the share of the transfer done, 0 to 1; 1.0 means done. They are called
// on the thread the broadcaster lives on (the main thread), never after the transfer reported 1.0,
// and may be called from inside the call that started the transfer.

#include <QByteArray>

#include <functional>
#include <memory>

class KTFileRepresentation;

using VXEncodedBroadcasterProgress = std::function<void(float progress)>;

class VXEncodedBroadcasterService {
public:
    virtual ~VXEncodedBroadcasterService() = default;

    // startSceneSyncData:withProgressinBlock: sends a configuration.
    virtual void startSceneSyncData(const QByteArray& data, VXEncodedBroadcasterProgress progress) = 0;
    virtual void sendSceneAborted() = 0;
    virtual void sendRangeData(const QByteArray& data) = 0;
    virtual void sendPureMIDIData(const QByteArray& data) = 0;
    virtual void sendChangeData(const QByteArray& data, VXEncodedBroadcasterProgress completion) = 0;
    virtual void sendFile(const std::shared_ptr<KTFileRepresentation>& file, VXEncodedBroadcasterProgress completion) = 0;
};
