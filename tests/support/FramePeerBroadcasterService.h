#pragma once
// The client app's transport behind a VXEncodedBroadcaster, over a FramePeer: each call sends the
// frame the client app sends (configuration 104, raw MIDI 106, change 107, range 108, file 111),
// and a transfer's progress follows the bytes the stream has written, reaching 1.0 when its whole
// frame is out. Every frame of the peer goes through the service while it reports progress.

#include "FramePeer.h"
#include "VXEncodedBroadcasterService.h"

#include <QObject>

#include <cstdint>
#include <deque>

namespace velmora::test {

class FramePeerBroadcasterService : public QObject, public VXEncodedBroadcasterService {
public:
    explicit FramePeerBroadcasterService(FramePeer& peer);

    // Transfers then stop just short of 1.0: a transport whose last acknowledgement never comes.
    void setWithholdsCompletion(bool withholds) { withholdsCompletion_ = withholds; }
    int abortCount() const { return abortCount_; }
    int rangePacketCount() const { return rangePacketCount_; }

    void startSceneSyncData(const QByteArray& data, VXEncodedBroadcasterProgress progress) override;
    void sendSceneAborted() override { ++abortCount_; }
    void sendRangeData(const QByteArray& data) override;
    void sendPureMIDIData(const QByteArray& data) override;
    void sendChangeData(const QByteArray& data, VXEncodedBroadcasterProgress completion) override;
    void sendFile(const std::shared_ptr<KTFileRepresentation>& file, VXEncodedBroadcasterProgress completion) override;

private:
    struct Pending {
        qint64 size = 0;
        qint64 written = 0;
        VXEncodedBroadcasterProgress progress;
    };

    void send(std::uint32_t type, const QByteArray& payload, VXEncodedBroadcasterProgress progress = {});
    void bytesWritten(qint64 bytes);

    FramePeer& peer_;
    std::deque<Pending> pending_;
    bool withholdsCompletion_ = false;
    int abortCount_ = 0;
    int rangePacketCount_ = 0;
};

}  // namespace velmora::test
