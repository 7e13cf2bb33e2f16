// What a flood of messages costs in memory, piece by piece: allocations per message and the heap
// they leave behind (mallinfo2's bytes in use), after a warm-up.
//
//   ThroughputMeter/flood     100,000 messages recorded in the meter at 100,000 per second of its
//                             clock, then counted: the meter holds the same memory before and after
//   ChangeQueue/flood         bursts of 3,100 container moves (what one 64 KiB socket read holds)
//                             drained by one pass of the main loop: the queue's buffers hold a burst
//                             from the start (allocs_first_burst counts the first one's, the loop's
//                             own included) and keep what they hold

#include "BenchSupport.h"
#include "VelmoraCoreMac/KTCentralThroughputMeter.h"
#include "VelmoraCoreMac/KTMidiRangeContainer.h"
#include "VelmoraCoreMac/KTMidiRangeValue.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

using velmora::bench::allocationsOnThisThread;
using velmora::bench::ensureApplication;

// Blocks in use, the large ones glibc maps by themselves included.
double heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void ThroughputMeterFlood(benchmark::State& state)
{
    constexpr int kMessages = 100000;
    double now = 1000.0;
    KTCentralThroughputMeter meter([&now] { return now; });
    const auto flood = [&] {
        for (int i = 0; i < kMessages; ++i) {
            meter.recordController(7, static_cast<std::uint64_t>(i & 0x7F), 0);
            now += 1e-5;
        }
        return meter.messagesPerSecond();
    };
    flood();
    now += 2.0;
    std::uint64_t allocations = 0;
    double heapGrowth = 0;
    std::int64_t counted = 0;
    for (auto _ : state) {
        const double heapBefore = heapBytesInUse();
        const std::uint64_t allocationsBefore = allocationsOnThisThread();
        counted = flood();
        allocations += allocationsOnThisThread() - allocationsBefore;
        heapGrowth = heapBytesInUse() - heapBefore;
        now += 2.0;
    }
    // 100,000 messages 10 µs apart: the last second holds 100,001 stamps' worth minus the first.
    if (counted != kMessages)
        state.SkipWithError("the meter did not count the whole flood");
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.counters["allocs_per_message"] = static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kMessages);
    state.counters["heap_growth_B"] = heapGrowth;
}

std::shared_ptr<KTMidiRangeContainer> controlChangeContainer()
{
    return KTMidiRangeContainer::containerWithChannel(
        0, 7, false,
        QList<std::shared_ptr<KTMidiRangeValue>>{KTMidiRangeValue::valueWithRangePosition(0.0, 0),
                                                 KTMidiRangeValue::valueWithRangePosition(1.0, 127)});
}

void ChangeQueueFlood(benchmark::State& state)
{
    constexpr int kBurst = 3100;
    ensureApplication();
    const auto container = controlChangeContainer();
    std::uint64_t step = 0;
    const auto burst = [&] {
        for (int i = 0; i < kBurst; ++i) {
            const double position = static_cast<double>(step++ % 1000) / 999.0;
            container->setCurrentRangePosition(std::span<const double>(&position, 1), true, nullptr);
        }
        QCoreApplication::processEvents();
    };
    // The first burst takes whatever the loop and the container make once; the queue's buffers
    // hold it already.
    const std::uint64_t firstBefore = allocationsOnThisThread();
    burst();
    const std::uint64_t firstBurstAllocations = allocationsOnThisThread() - firstBefore;
    std::uint64_t allocations = 0;
    double heapGrowth = 0;
    for (auto _ : state) {
        const double heapBefore = heapBytesInUse();
        const std::uint64_t allocationsBefore = allocationsOnThisThread();
        burst();
        allocations += allocationsOnThisThread() - allocationsBefore;
        heapGrowth += heapBytesInUse() - heapBefore;
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.counters["allocs_first_burst"] = static_cast<double>(firstBurstAllocations);
    state.counters["allocs_per_burst"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["heap_growth_B"] = heapGrowth;
}

}  // namespace

BENCHMARK(ThroughputMeterFlood)->Name("ThroughputMeter/flood")->Unit(benchmark::kMillisecond);
BENCHMARK(ChangeQueueFlood)->Name("ChangeQueue/flood")->Unit(benchmark::kMicrosecond);
