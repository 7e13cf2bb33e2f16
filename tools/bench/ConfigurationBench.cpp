// Reading a client's configuration as it arrives after the handshake (200 controls of four
// containers, JSON plain and gzip-compressed): time per configuration and the peak memory it
// takes; and finding a control by numeric ID, as every value of a range command does, in a
// configuration of 200 and of 4000 controls (the time must not grow with the count).

#include "BenchSupport.h"
#include "VelmoraCoreMac/KTEncodedConfiguration.h"
#include "VelmoraCoreMac/KTMidiAxisData.h"
#include "VelmoraCoreMac/KTMidiAxisDataWrapper.h"
#include "VelmoraCoreMac/KTMidiRangeContainer.h"
#include "VelmoraCoreMac/KTMidiRangeValue.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

using velmora::bench::peakResidentKilobytes;
using velmora::bench::residentKilobytes;
using velmora::bench::resetPeakResident;

std::shared_ptr<KTMidiAxisDataWrapper> control(quint64 numericID)
{
    QList<std::shared_ptr<KTMidiRangeContainer>> containers;
    for (quint64 controller = 0; controller < 4; ++controller) {
        auto container = KTMidiRangeContainer::containerWithChannel(
            numericID % 16, (numericID * 4 + controller) % 128, controller == 3,
            QList<std::shared_ptr<KTMidiRangeValue>>{KTMidiRangeValue::valueWithRangePosition(0.0, 0),
                                                     KTMidiRangeValue::valueWithRangePosition(1.0, 127, 0.25)});
        container->setTitle(QStringLiteral("Control %1 target %2").arg(numericID).arg(controller));
        containers.append(container);
    }
    auto axis = KTMidiAxisData::axisWithRangeContainers(containers);
    axis->setUuid(KTMidiAxisDataWrapper::generateUUID());
    auto wrapper = KTMidiAxisDataWrapper::midiAxisWrapperWithAxisArray({axis});
    wrapper->setNumericID(numericID);
    return wrapper;
}

KTEncodedConfiguration& configurationOf(int controls)
{
    static std::map<int, std::unique_ptr<KTEncodedConfiguration>> made;
    auto& configuration = made[controls];
    if (!configuration) {
        configuration = std::make_unique<KTEncodedConfiguration>();
        QList<std::shared_ptr<KTMidiAxisDataWrapper>> wrappers;
        for (int id = 1; id <= controls; ++id)
            wrappers.append(control(static_cast<quint64>(id)));
        configuration->setDataWrappers(wrappers);
    }
    return *configuration;
}

void parse(benchmark::State& state, const QByteArray& data)
{
    resetPeakResident();
    const long baseline = residentKilobytes();
    for (auto _ : state) {
        KTEncodedConfiguration configuration(data);
        benchmark::DoNotOptimize(configuration.dataWrappers().constData());
    }
    const long peak = peakResidentKilobytes();
    if (KTEncodedConfiguration(data).dataWrappers().size() != 200)
        state.SkipWithError("the configuration did not read whole");
    state.counters["data_bytes"] = static_cast<double>(data.size());
    state.counters["peak_rss_growth_kB"] = static_cast<double>(peak - baseline);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}

void BM_ParseConfigurationJson(benchmark::State& state)
{
    parse(state, QJsonDocument::fromVariant(configurationOf(200).dictionary()).toJson(QJsonDocument::Compact));
}
BENCHMARK(BM_ParseConfigurationJson)->Unit(benchmark::kMillisecond);

void BM_ParseConfigurationGzip(benchmark::State& state)
{
    parse(state, configurationOf(200).zippedData().value_or(QByteArray()));
}
BENCHMARK(BM_ParseConfigurationGzip)->Unit(benchmark::kMillisecond);

void BM_DataWrapperWithNumericID(benchmark::State& state)
{
    const auto controls = static_cast<quint64>(state.range(0));
    const KTEncodedConfiguration& configuration = configurationOf(static_cast<int>(controls));
    quint64 id = 0;
    quint64 found = 0;
    for (auto _ : state) {
        // Every ID in turn, and one miss in eight, as a peer's stale IDs would be.
        id = id % (controls + controls / 8) + 1;
        found += configuration.dataWrapperWithNumericID(id) != nullptr;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_DataWrapperWithNumericID)->Arg(200)->Arg(4000);

}  // namespace
