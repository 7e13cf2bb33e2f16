/*
 * Sends each broadcaster call as one encoded frame through the peer, and turns the device's
 * bytesWritten notices into progress for each frame. send() encodes the frame, queues an entry
 * with the frame's size and callback, and then hands the bytes to the peer. bytesWritten() spends
 * each written count on the queued entries oldest first, because the stream writes frames in the
 * order it was given them. A frame with no callback still holds its place in the queue, so the
 * counts stay lined up for the frames after it.
 */
#include "FramePeerBroadcasterService.h"

#include "KTDeviceFrameHeader.h"
#include "KTFileRepresentation.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace velmora::test {

namespace {
// Where a withheld transfer stops.
constexpr float kWithheldProgress = 0.99f;
}  // namespace

FramePeerBroadcasterService::FramePeerBroadcasterService(FramePeer& peer) : peer_(peer)
{
    // Every write on the peer's device is reported here, so the counts cover all frames the peer
    // sends, whichever call sent them.
    connect(&peer_.device(), &QIODevice::bytesWritten, this, &FramePeerBroadcasterService::bytesWritten);
}

void FramePeerBroadcasterService::startSceneSyncData(const QByteArray& data, VXEncodedBroadcasterProgress progress)
{
    send(KTDeviceFrameType::kSyncData, data, std::move(progress));
}

void FramePeerBroadcasterService::sendRangeData(const QByteArray& data)
{
    // Counted before the frame goes out, so the count includes range packets whose bytes are still
    // in flight.
    ++rangePacketCount_;
    send(KTDeviceFrameType::kRangeData, data);
}

void FramePeerBroadcasterService::sendPureMIDIData(const QByteArray& data)
{
    // No callback, but the frame's bytes still take a queue entry so that later frames' progress
    // is not credited with them.
    send(KTDeviceFrameType::kPureMIDI, data);
}

void FramePeerBroadcasterService::sendChangeData(const QByteArray& data, VXEncodedBroadcasterProgress completion)
{
    send(KTDeviceFrameType::kChangeData, data, std::move(completion));
}

void FramePeerBroadcasterService::sendFile(const std::shared_ptr<KTFileRepresentation>& file,
                                           VXEncodedBroadcasterProgress completion)
{
    // The file's dictionary goes out as compact JSON in the frame payload.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(file->dictionary())).toJson(QJsonDocument::Compact);
    send(KTDeviceFrameType::kFileRep, json, std::move(completion));
}

void FramePeerBroadcasterService::send(std::uint32_t type, const QByteArray& payload, VXEncodedBroadcasterProgress progress)
{
    const QByteArray frame = encodeFrame(type, 0, payload);
    // The entry is queued before sendRaw, so the write notice for these bytes finds it already
    // waiting.
    pending_.push_back({frame.size(), 0, std::move(progress)});
    peer_.sendRaw(frame);
}

void FramePeerBroadcasterService::bytesWritten(qint64 bytes)
{
    // One notice can span several frames. With queued frames of 100 and 50 bytes,
    // bytesWritten(120) gives the first 100 (share 1.0, popped) and the second 20 (share 0.4).
    while (bytes > 0 && !pending_.empty()) {
        Pending& front = pending_.front();
        // Never more than the front frame still lacks, so the remainder goes on to the next entry.
        const qint64 taken = std::min(bytes, front.size - front.written);
        front.written += taken;
        bytes -= taken;
        const float share = float(front.written) / float(front.size);
        // Taken off the queue before the callback, which may send the next frame.
        const VXEncodedBroadcasterProgress progress = front.progress;
        if (front.written == front.size)
            pending_.pop_front();
        if (progress)
            progress(withholdsCompletion_ ? std::min(share, kWithheldProgress) : share);
    }
}

}  // namespace velmora::test
