#pragma once
// One chunk of an outgoing Bluetooth LE block: the bytes of one write without response, the
// characteristic they go to, and where the chunk stands in its block for the progress callback.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

class VXBluetoothDataQueueData {
public:
    // Progress of the block the chunk belongs to, as a fraction of its chunks confirmed (0..1].
    using CompletionBlock = std::function<void(float)>;

    static std::shared_ptr<VXBluetoothDataQueueData> queuedDataWithData(const QByteArray& data,
                                                                        const QString& characteristicString);

    // UUID text of the characteristic to write to.
    const QString& characteristicString() const { return characteristicString_; }
    void setCharacteristicString(const QString& characteristicString) { characteristicString_ = characteristicString; }

    const QByteArray& data() const { return data_; }
    void setData(const QByteArray& data) { data_ = data; }

    // May be empty.
    const CompletionBlock& completionBlock() const { return completionBlock_; }
    void setCompletionBlock(CompletionBlock completionBlock) { completionBlock_ = std::move(completionBlock); }

    std::size_t numberOfTotalChunksInBatch() const { return numberOfTotalChunksInBatch_; }
    void setNumberOfTotalChunksInBatch(std::size_t count) { numberOfTotalChunksInBatch_ = count; }

    // From 1; 0 for a chunk that was not cut from a block (a requeued one).
    std::size_t chunkNumberInBatch() const { return chunkNumberInBatch_; }
    void setChunkNumberInBatch(std::size_t number) { chunkNumberInBatch_ = number; }

private:
    QString characteristicString_;
    QByteArray data_;
    CompletionBlock completionBlock_;
    std::size_t numberOfTotalChunksInBatch_ = 0;
    std::size_t chunkNumberInBatch_ = 0;
};
