/*
 * Asks the sequencer device for the given client's pool and gives nothing when the call fails or
 * either input figure is negative.
 */
#include "KTAlsaReaderQueue.h"

#include <sound/asequencer.h>
#include <sys/ioctl.h>

std::optional<KTAlsaReaderQueue> KTAlsaReaderQueue::of(int sequencerFd, int client)
{
    snd_seq_client_pool pool{};
    pool.client = client;
    if (::ioctl(sequencerFd, SNDRV_SEQ_IOCTL_GET_CLIENT_POOL, &pool) < 0 || pool.input_pool < 0 || pool.input_free < 0)
        return std::nullopt;
    return KTAlsaReaderQueue{static_cast<std::size_t>(pool.input_pool), static_cast<std::size_t>(pool.input_free)};
}
