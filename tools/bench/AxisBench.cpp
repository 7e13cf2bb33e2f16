// Setting an axis position, as every finger movement does: an axis with four containers (no
// transitions), each posting its change notification on the main loop, which is drained and
// delivered to one observer within the measured loop. allocs_per_container counts the heap
// allocations of the main thread after a warm-up.

#include "BenchSupport.h"
#include "KTMidiAxisData.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "KTMidiRangeValue.h"
#include "KTNotificationCenter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using velmora::bench::ensureApplication;
using velmora::bench::residentKilobytes;

std::shared_ptr<KTMidiAxisDataWrapper> fourContainerControl()
{
    QList<std::shared_ptr<KTMidiRangeContainer>> containers;
    for (quint64 controller = 1; controller <= 4; ++controller) {
        containers.append(KTMidiRangeContainer::containerWithChannel(
            0, controller, false,
            QList<std::shared_ptr<KTMidiRangeValue>>{KTMidiRangeValue::valueWithRangePosition(0.0, 0),
                                                     KTMidiRangeValue::valueWithRangePosition(1.0, 127)}));
    }
    return KTMidiAxisDataWrapper::midiAxisWrapperWithAxisArray({KTMidiAxisData::axisWithRangeContainers(containers)});
}

void BM_SetAxisPositionFourContainers(benchmark::State& state)
{
    ensureApplication();
    const auto wrapper = fourContainerControl();
    quint64 delivered = 0;
    auto token = KTNotificationCenter::defaultCenter().addObserver(
        NotificationRangeContainerDidChangeValue, nullptr, [&](const KTNotification&) { ++delivered; });
    std::uint64_t step = 0;
    for (int warmUp = 0; warmUp < 1000; ++warmUp) {
        wrapper->setCurrentRangePosition(static_cast<double>(step++ % 1000) / 999.0, 0, true);
        QCoreApplication::sendPostedEvents();
    }
    delivered = 0;
    const long rssBefore = residentKilobytes();
    const std::uint64_t allocationsBefore = velmora::bench::allocationsOnThisThread();
    for (auto _ : state) {
        wrapper->setCurrentRangePosition(static_cast<double>(step++ % 1000) / 999.0, 0, true);
        QCoreApplication::sendPostedEvents();
    }
    const std::uint64_t allocations = velmora::bench::allocationsOnThisThread() - allocationsBefore;
    const long rssAfter = residentKilobytes();
    if (delivered != static_cast<quint64>(state.iterations()) * 4)
        state.SkipWithError("not every change was delivered");
    state.counters["ns_per_container"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 4, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_container"] =
        static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * 4);
    state.counters["rss_growth_kB"] = static_cast<double>(rssAfter - rssBefore);
}
BENCHMARK(BM_SetAxisPositionFourContainers);
// A million moves: resident memory must stay flat.
BENCHMARK(BM_SetAxisPositionFourContainers)->Name("BM_SetAxisPositionFourContainers/million")->Iterations(1000000);

}  // namespace
