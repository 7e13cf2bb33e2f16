/*
 * Builds a queued chunk from its bytes and target characteristic. The batch position and the
 * completion callback stay unset until the caller fills them.
 */
#include "VXBluetoothDataQueueData.h"

std::shared_ptr<VXBluetoothDataQueueData> VXBluetoothDataQueueData::queuedDataWithData(const QByteArray& data,
                                                                                       const QString& characteristicString)
{
    auto chunk = std::make_shared<VXBluetoothDataQueueData>();
    chunk->setData(data);
    chunk->setCharacteristicString(characteristicString);
    return chunk;
}
