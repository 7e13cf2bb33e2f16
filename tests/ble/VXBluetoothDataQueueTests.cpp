/*
 * Tests how VXBluetoothDataQueue cuts blocks into numbered chunks of at most the chunk size, hands
 * out one chunk until it is confirmed, and reports progress at each confirmation. They also cover
 * requeued data that goes before everything else, per-characteristic priority where a newer block
 * replaces an older waiting one, the hasDataChanged signal, and removal of one characteristic's
 * entries. The drain helper plays the sender: it takes a chunk, confirms it and repeats until the
 * queue gives back nothing.
 */
#include "TestSupport.h"
#include "VXBluetoothDataQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Two characteristic strings used only as separate keys; no test depends on what they are.
const QString kOut = QStringLiteral("0224514F-F649-4565-B7BD-F275118EE573");
const QString kIn = QStringLiteral("7CC1EABF-FDAC-4AB3-8EC1-F5268E031202");

// A block filled with one letter, so a joined result shows which block each byte came from.
QByteArray block(int length, char fill)
{
    return QByteArray(length, fill);
}

// Drains the queue as the sender does: take the next chunk, confirm it, until nothing is left.
QList<QByteArray> drain(VXBluetoothDataQueue& queue)
{
    QList<QByteArray> sent;
    // popCharacterisedData hands back the same chunk until it is confirmed, so the verifySentData
    // call is what moves the loop on; without it the loop would never end.
    while (auto chunk = queue.popCharacterisedData()) {
        sent.append(chunk->data());
        queue.verifySentData(chunk);
    }
    return sent;
}

TEST(VXBluetoothDataQueue, CutsABlockIntoNumberedChunksAndReportsProgressAsTheyAreConfirmed)
{
    VXBluetoothDataQueue queue;
    std::vector<float> progress;
    // 45 bytes at the default size of 20 give chunks of 20, 20 and 5; the callback runs at each
    // confirmation with confirmed over total, so 1/3, 2/3, then 1.
    queue.pushData(block(45, 'a'), kOut, [&](float fraction) { progress.push_back(fraction); });

    ASSERT_EQ(queue.queue().size(), 3);
    const std::vector<qsizetype> lengths{20, 20, 5};
    for (int i = 0; i < 3; ++i) {
        const auto& chunk = queue.queue().at(i);
        EXPECT_EQ(chunk->data().size(), lengths[i]);
        // Chunks of a pushed block are numbered from 1; requeued data carries 0 instead.
        EXPECT_EQ(chunk->chunkNumberInBatch(), std::size_t(i + 1));
        EXPECT_EQ(chunk->numberOfTotalChunksInBatch(), 3u);
        EXPECT_EQ(chunk->characteristicString(), kOut);
    }
    EXPECT_TRUE(queue.hasData());
    EXPECT_EQ(queue.numberOfQueuedChunksForCharacteristicString(kOut), 3u);
    EXPECT_EQ(queue.numberOfQueuedChunksForCharacteristicString(kIn), 0u);

    const QList<QByteArray> sent = drain(queue);
    EXPECT_EQ(sent.join(), block(45, 'a'));
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_FLOAT_EQ(progress[0], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(progress[1], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(progress[2], 1.0f);
    EXPECT_FALSE(queue.hasData());
}

TEST(VXBluetoothDataQueue, ChunkSizeIsAtLeastTwentyAndEmptyOrMissingInputIsHandled)
{
    VXBluetoothDataQueue queue;
    EXPECT_EQ(queue.maxDataChunkSize(), 20u);
    queue.setMaxDataChunkSize(12);
    // 12 is below the floor of 20, so the size stays at 20.
    EXPECT_EQ(queue.maxDataChunkSize(), 20u);
    queue.setMaxDataChunkSize(182);
    EXPECT_EQ(queue.maxDataChunkSize(), 182u);
    queue.pushData(block(400, 'x'), kOut);
    EXPECT_EQ(queue.queue().first()->data().size(), 182);
    // 400 bytes at 182 give 182, 182 and 36, which makes three chunks.
    EXPECT_EQ(queue.queue().size(), 3);

    VXBluetoothDataQueue empty;
    // An empty but non-null array still makes one empty chunk, numbered as the only chunk of its
    // batch.
    empty.pushData(QByteArray(""), kOut);
    ASSERT_EQ(empty.queue().size(), 1);
    EXPECT_TRUE(empty.queue().first()->data().isEmpty());
    EXPECT_EQ(empty.queue().first()->numberOfTotalChunksInBatch(), 1u);

    VXBluetoothDataQueue missing;
    // A null array, an empty characteristic string and a null requeue are each dropped, so nothing
    // is queued at all.
    missing.pushData(QByteArray(), kOut);
    missing.pushData(block(3, 'a'), QString());
    missing.requeueData(QByteArray(), kOut);
    EXPECT_TRUE(missing.queue().isEmpty());
    EXPECT_TRUE(missing.handledQueue().isEmpty());
    EXPECT_FALSE(missing.hasData());
    EXPECT_EQ(missing.popCharacterisedData(), nullptr);
    EXPECT_TRUE(missing.popData().isEmpty());
}

TEST(VXBluetoothDataQueue, HandedOutChunkComesBackUntilConfirmedAndRequeuedDataGoesFirst)
{
    VXBluetoothDataQueue queue;
    queue.pushData(block(30, 'a'), kOut);
    const auto first = queue.popCharacterisedData();
    // Taking again before confirming returns the same chunk, which waits in handledQueue
    // meanwhile.
    EXPECT_EQ(queue.popCharacterisedData(), first);
    EXPECT_EQ(queue.handledQueue().size(), 1);

    queue.requeueData(QByteArray("retry"), kIn);
    // Requeued data comes out ahead even of the chunk already handed out and not yet confirmed.
    const auto retry = queue.popCharacterisedData();
    EXPECT_EQ(retry->data(), QByteArray("retry"));
    EXPECT_EQ(retry->chunkNumberInBatch(), 0u);
    queue.verifySentData(retry);
    // Once the retry is confirmed, the unconfirmed first chunk comes back; the 30-byte block then
    // still has its last 10 bytes waiting.
    EXPECT_EQ(queue.popCharacterisedData(), first);
    queue.verifySentData(first);
    EXPECT_TRUE(queue.hasData()) << "the second chunk still waits";
    EXPECT_EQ(drain(queue), QList<QByteArray>{block(10, 'a')});
    EXPECT_FALSE(queue.hasData());
}

TEST(VXBluetoothDataQueue, NewestBlockOnlyKeepsTheWholeNewestBlock)
{
    VXBluetoothDataQueue queue;
    // Priority 1 makes only kOut newest-first; kIn keeps arrival order.
    queue.setQueuePriority(1, kOut);
    EXPECT_TRUE(queue.isCharacteristicLIFO(kOut));
    EXPECT_FALSE(queue.isCharacteristicLIFO(kIn));

    queue.pushData(block(45, 'a'), kOut);
    queue.pushData(block(3, 'i'), kIn);
    queue.pushData(block(45, 'b'), kOut);

    // The older waiting block is replaced; the newest arrives whole, not only its last 5 bytes.
    EXPECT_EQ(queue.numberOfQueuedChunksForCharacteristicString(kOut), 3u);
    // The kIn block queued between the two kOut blocks goes first, then block b whole, so 3 + 45
    // bytes come out.
    EXPECT_EQ(drain(queue).join(), block(3, 'i') + block(45, 'b'));
}

TEST(VXBluetoothDataQueue, NewestBlockOnlyFinishesABlockAlreadyPartlyHandedOut)
{
    VXBluetoothDataQueue queue;
    queue.setQueuePriority(1, kOut);
    queue.pushData(block(45, 'a'), kOut);
    const auto head = queue.popCharacterisedData();
    queue.verifySentData(head);

    queue.pushData(block(21, 'b'), kOut);
    // Block b is replaced by c before any of it is sent, but the remaining 25 bytes of a are kept,
    // since its first 20 are already confirmed.
    queue.pushData(block(25, 'c'), kOut);

    // The peer already has the head of block a: it gets the rest of a, then the newest block c.
    EXPECT_EQ(head->data() + drain(queue).join(), block(45, 'a') + block(25, 'c'));
}

TEST(VXBluetoothDataQueue, HasDataReportsEverySetWithTheOldValue)
{
    VXBluetoothDataQueue queue;
    QList<std::pair<bool, bool>> changes;
    // The signal passes the new value and the old one, and fires on every set even when the value
    // does not change.
    QObject::connect(&queue, &VXBluetoothDataQueue::hasDataChanged,
                     [&](bool hasData, bool oldHasData) { changes.append({hasData, oldHasData}); });

    queue.pushData(block(5, 'a'), kOut);
    queue.pushData(block(5, 'b'), kOut);
    drain(queue);
    // The two pushes give false to true, then true to true; draining the two chunks adds one more
    // true to true and ends with true to false.
    EXPECT_EQ(changes, (QList<std::pair<bool, bool>>{{true, false}, {true, true}, {true, true}, {false, true}}));

    // Removing every waiting chunk clears hasData, so that the next block starts the sender again.
    changes.clear();
    queue.pushData(block(5, 'c'), kIn);
    // Removing the only waiting entry sets hasData to false, which is what lets the next push
    // report false to true again.
    queue.removeAllEntriesForCharacteristic(kIn);
    EXPECT_TRUE(queue.queue().isEmpty());
    EXPECT_FALSE(queue.hasData());
    queue.pushData(block(5, 'd'), kIn);
    EXPECT_EQ(changes, (QList<std::pair<bool, bool>>{{true, false}, {false, true}, {true, false}}));
}

TEST(VXBluetoothDataQueue, RemoveAllEntriesLeavesHandedOutChunksAndOtherCharacteristics)
{
    VXBluetoothDataQueue queue;
    queue.pushData(block(25, 'a'), kOut);
    queue.pushData(block(5, 'i'), kIn);
    const auto handedOut = queue.popCharacterisedData();
    // kOut's 25 bytes are 20 handed out plus 5 waiting; only the waiting 5 go, so the handed-out
    // chunk and kIn's one chunk keep hasData true.
    queue.removeAllEntriesForCharacteristic(kOut);

    EXPECT_EQ(queue.handledQueue(), QList<VXBluetoothDataQueue::Chunk>{handedOut});
    EXPECT_EQ(queue.numberOfQueuedChunksForCharacteristicString(kOut), 0u);
    EXPECT_EQ(queue.numberOfQueuedChunksForCharacteristicString(kIn), 1u);
    EXPECT_TRUE(queue.hasData());
}

}  // namespace
