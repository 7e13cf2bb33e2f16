// Setting an axis position, as every finger movement does: an axis with four containers (no
// transitions), each posting its change notification on the main loop, which is drained and
// delivered to one observer by a pass of the main loop within the measured loop. allocs_per_container counts the heap
// allocations of the main thread after a warm-up.

#include "BenchSupport.h"
#include "VelmoraCoreMac/KTMidiAxisData.h"
#include "VelmoraCoreMac/KTMidiAxisDataWrapper.h"
#include "VelmoraCoreMac/KTMidiRangeContainer.h"
#include "VelmoraCoreMac/KTMidiRangeValue.h"
#include "VelmoraCoreMac/KTNotificationCenter.h"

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
    const bool observed = state.range(0) != 0;
    quint64 delivered = 0;
    KTObserverToken token;
    if (observed) {
        token = KTNotificationCenter::defaultCenter().addObserver(
            NotificationRangeContainerDidChangeValue, nullptr, [&](const KTNotification&) { ++delivered; });
    }
    std::uint64_t step = 0;
    for (int warmUp = 0; warmUp < 1000; ++warmUp) {
        wrapper->setCurrentRangePosition(static_cast<double>(step++ % 1000) / 999.0, 0, true);
        QCoreApplication::processEvents();
    }
    delivered = 0;
    const long rssBefore = residentKilobytes();
    const std::uint64_t allocationsBefore = velmora::bench::allocationsOnThisThread();
    for (auto _ : state) {
        wrapper->setCurrentRangePosition(static_cast<double>(step++ % 1000) / 999.0, 0, true);
        QCoreApplication::processEvents();
    }
    const std::uint64_t allocations = velmora::bench::allocationsOnThisThread() - allocationsBefore;
    const long rssAfter = residentKilobytes();
    if (observed && delivered != static_cast<quint64>(state.iterations()) * 4)
        state.SkipWithError("not every change was delivered");
    state.counters["ns_per_container"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 4, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_container"] =
        static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * 4);
    state.counters["rss_growth_kB"] = static_cast<double>(rssAfter - rssBefore);
}
// 1: one observer of the notification (its user info is made for each change); 0: nobody observes
// it, as in the program, where the MIDI mapping takes the changes as typed records.
BENCHMARK(BM_SetAxisPositionFourContainers)->Arg(1)->Arg(0);
// A million moves: resident memory must stay flat.
BENCHMARK(BM_SetAxisPositionFourContainers)->Name("BM_SetAxisPositionFourContainers/million")->Arg(1)->Iterations(1000000);

}  // namespace
