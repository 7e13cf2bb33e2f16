#pragma once
// The input queue of another client of the ALSA sequencer, as the kernel tells it: how many events
// it holds at most and how many more it takes now. alsa-lib asks this only of the caller's own
// client, so the question goes to the sequencer device itself; its own file, because the kernel's
// header and alsa-lib's declare the same structures.

#include <cstddef>
#include <optional>

struct KTAlsaReaderQueue {
    // 0 for a client without a queue (a kernel client, such as a hardware port's).
    std::size_t size = 0;
    std::size_t free = 0;

    // sequencerFd: the sequencer's device, open (alsa-lib's poll descriptor). Empty when the kernel
    // does not say (the client went).
    static std::optional<KTAlsaReaderQueue> of(int sequencerFd, int client);
};
