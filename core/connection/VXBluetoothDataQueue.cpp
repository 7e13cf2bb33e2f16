#include "VXBluetoothDataQueue.h"

#include <algorithm>

namespace {

// The payload of one write without response on a link with the smallest ATT MTU (23 - 3).
constexpr std::size_t kMinimumChunkSize = 20;

// Priority under which a characteristic keeps only its newest block waiting.
constexpr int kNewestBlockOnlyPriority = 1;

}  // namespace

VXBluetoothDataQueue::VXBluetoothDataQueue(QObject* parent) : QObject(parent) {}

std::size_t VXBluetoothDataQueue::maxDataChunkSize() const
{
    return std::max(maxDataChunkSize_, kMinimumChunkSize);
}

void VXBluetoothDataQueue::setHasData(bool hasData)
{
    const bool oldHasData = hasData_;
    hasData_ = hasData;
    Q_EMIT hasDataChanged(hasData_, oldHasData);
}

void VXBluetoothDataQueue::pushData(const QByteArray& data, const QString& characteristicIDString)
{
    pushData(data, characteristicIDString, {});
}

void VXBluetoothDataQueue::pushData(const QByteArray& data, const QString& characteristicIDString,
                                    const VXBluetoothDataQueueData::CompletionBlock& completionBlock)
{
    if (data.isNull() || characteristicIDString.isNull())
        return;
    const auto limit = static_cast<qsizetype>(maxDataChunkSize());
    QList<Chunk> batch;
    qsizetype offset = 0;
    // An empty block still gives one (empty) chunk.
    do {
        const qsizetype length = std::min(data.size() - offset, limit);
        Chunk chunk = VXBluetoothDataQueueData::queuedDataWithData(data.mid(offset, length), characteristicIDString);
        if (completionBlock)
            chunk->setCompletionBlock(completionBlock);
        chunk->setChunkNumberInBatch(static_cast<std::size_t>(batch.size()) + 1);
        batch.append(chunk);
        offset += length;
    } while (offset < data.size());
    for (const Chunk& chunk : std::as_const(batch))
        chunk->setNumberOfTotalChunksInBatch(static_cast<std::size_t>(batch.size()));

    // The whole newest block waits, never only its tail: a receiver joins chunks until the block's
    // end marker, so a block missing its head arrives corrupt.
    if (isCharacteristicLIFO(characteristicIDString))
        removeUnstartedBlocksOf(characteristicIDString);
    queue_.append(batch);
    setHasData(true);
}

void VXBluetoothDataQueue::removeUnstartedBlocksOf(const QString& characteristic)
{
    // Waiting chunks of a characteristic keep their blocks' order, so the ones before its first
    // chunk numbered 1 are the rest of a block already partly handed out: that block is finished.
    bool insideStartedBlock = true;
    queue_.removeIf([&](const Chunk& chunk) {
        if (chunk->characteristicString() != characteristic)
            return false;
        if (chunk->chunkNumberInBatch() <= 1)
            insideStartedBlock = false;
        return !insideStartedBlock;
    });
}

void VXBluetoothDataQueue::removeAllEntriesForCharacteristic(const QString& characteristic)
{
    queue_.removeIf([&](const Chunk& chunk) { return chunk->characteristicString() == characteristic; });
    // Left true with nothing queued, hasData would never be set from false again and the next
    // block would wait forever for its sender to start.
    if (hasData_ && queue_.isEmpty() && handledQueue_.isEmpty())
        setHasData(false);
}

void VXBluetoothDataQueue::setQueuePriority(int priority, const QString& characteristic)
{
    characteristicPriorities_.insert(characteristic, priority);
}

bool VXBluetoothDataQueue::isCharacteristicLIFO(const QString& characteristic) const
{
    return characteristicPriorities_.value(characteristic, 0) == kNewestBlockOnlyPriority;
}

void VXBluetoothDataQueue::requeueData(const QByteArray& data, const QString& characteristicIDString)
{
    if (data.isNull() || characteristicIDString.isNull())
        return;
    handledQueue_.prepend(VXBluetoothDataQueueData::queuedDataWithData(data, characteristicIDString));
    setHasData(true);
}

VXBluetoothDataQueue::Chunk VXBluetoothDataQueue::popCharacterisedData()
{
    if (!handledQueue_.isEmpty())
        return handledQueue_.first();
    if (queue_.isEmpty())
        return nullptr;
    Chunk chunk = queue_.takeFirst();
    handledQueue_.append(chunk);
    return chunk;
}

void VXBluetoothDataQueue::verifySentData(const Chunk& chunk)
{
    handledQueue_.removeOne(chunk);
    if (chunk && chunk->completionBlock() && chunk->numberOfTotalChunksInBatch() > 0) {
        chunk->completionBlock()(static_cast<float>(chunk->chunkNumberInBatch()) /
                                 static_cast<float>(chunk->numberOfTotalChunksInBatch()));
    }
    setHasData(!queue_.isEmpty() || !handledQueue_.isEmpty());
}

std::size_t VXBluetoothDataQueue::numberOfQueuedChunksForCharacteristicString(const QString& characteristic) const
{
    return static_cast<std::size_t>(std::count_if(queue_.cbegin(), queue_.cend(), [&](const Chunk& chunk) {
        return chunk->characteristicString() == characteristic;
    }));
}
