#pragma once
// Outgoing queue of one Bluetooth LE connection: cuts each block into chunks that fit one write
// without response, keeps them per characteristic in order, tracks the chunk being sent until it is
// confirmed, and reports each block's progress through its completion callback.
//
// A characteristic with priority 1 keeps only the newest block waiting: a new block replaces the
// blocks of that characteristic that have not started going out. A block already partly handed out
// is finished first, so the peer never receives part of a block.
//
// A null QByteArray or QString (as against an empty one) counts as missing. Main thread only.

#include "VXBluetoothDataQueueData.h"

#include <QList>
#include <QMap>
#include <QObject>

#include <cstddef>
#include <memory>

class VXBluetoothDataQueue : public QObject {
    Q_OBJECT

public:
    using Chunk = std::shared_ptr<VXBluetoothDataQueueData>;

    explicit VXBluetoothDataQueue(QObject* parent = nullptr);

    // Waiting chunks, oldest first.
    const QList<Chunk>& queue() const { return queue_; }
    void setQueue(const QList<Chunk>& queue) { queue_ = queue; }

    // Chunks handed out and not yet confirmed, after chunks put back for another try (at the front).
    const QList<Chunk>& handledQueue() const { return handledQueue_; }
    void setHandledQueue(const QList<Chunk>& handledQueue) { handledQueue_ = handledQueue; }

    // Priority per characteristic UUID text; 1 keeps only the newest block waiting.
    const QMap<QString, int>& characteristicPriorities() const { return characteristicPriorities_; }
    void setCharacteristicPriorities(const QMap<QString, int>& priorities) { characteristicPriorities_ = priorities; }

    // Longest chunk in bytes; never less than 20, the payload of a write on the smallest link.
    std::size_t maxDataChunkSize() const;
    void setMaxDataChunkSize(std::size_t size) { maxDataChunkSize_ = size; }

    bool hasData() const { return hasData_; }
    // Emits hasDataChanged on every call, with the value before it.
    void setHasData(bool hasData);

    // Always empty.
    QByteArray popData() const { return {}; }

    void pushData(const QByteArray& data, const QString& characteristicIDString);
    void pushData(const QByteArray& data, const QString& characteristicIDString,
                  const VXBluetoothDataQueueData::CompletionBlock& completionBlock);

    // Drops the waiting chunks of the characteristic (not those already handed out).
    void removeAllEntriesForCharacteristic(const QString& characteristic);

    void setQueuePriority(int priority, const QString& characteristic);
    bool isCharacteristicLIFO(const QString& characteristic) const;

    // Puts the bytes back at the front, to be sent next.
    void requeueData(const QByteArray& data, const QString& characteristicIDString);

    // The chunk to send next: the first handed-out one until it is confirmed, else the oldest
    // waiting one (now handed out); null when there is nothing.
    Chunk popCharacterisedData();

    // The chunk went out: forgets it and reports its block's progress.
    void verifySentData(const Chunk& chunk);

    std::size_t numberOfQueuedChunksForCharacteristicString(const QString& characteristic) const;

Q_SIGNALS:
    void hasDataChanged(bool hasData, bool oldHasData);

private:
    void removeUnstartedBlocksOf(const QString& characteristic);

    QList<Chunk> queue_;
    QList<Chunk> handledQueue_;
    QMap<QString, int> characteristicPriorities_;
    std::size_t maxDataChunkSize_ = 20;
    bool hasData_ = false;
};
