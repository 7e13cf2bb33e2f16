// A range packet from its bytes to MIDI bytes at the virtual source: the shared client handling
// decodes it, finds each control by numeric ID in a 200-control configuration, moves the axes,
// and the process's change handler sends each container's control change once its notification is
// delivered by the main loop, which runs inside the measured loop. MIDI goes to the memory backend.
//
//   RangePacket/1     one value per packet
//   RangePacket/16    sixteen values (16 controls) per packet
//   .../million       a million packets: resident memory must stay flat
//
// ns_per_value is the time per value from bytes to MIDI; allocs_per_value the heap allocations the
// main thread made per value after a warm-up (steady state); rss_growth_kB the memory taken meanwhile.
// Debug lines are off, as in the program; the MIDI engine's printed lines go to /dev/null.

#include "BenchSupport.h"
#include "ClientMessageFixtures.h"
#include "KTCentralConnectionTypeManager.h"
#include "KTConnectionTypeConfiguration.h"
#include "KTMIDIManager.h"
#include "MemoryMidiBackend.h"
#include "VXUSBClient.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace {

using namespace velmora::test;

constexpr quint64 kControls = 200;

QByteArray twoHundredControlConfiguration()
{
    QList<QVariantMap> wrappers;
    for (quint64 id = 1; id <= kControls; ++id) {
        ContainerShape shape;
        shape.controllerNumber = id % 128;
        shape.channel = id % 16;
        wrappers.append(wrapperDictionary(id, {containerDictionary(shape)}));
    }
    return configurationJSON(wrappers);
}

// Values for controls spread over the configuration, all at one wire position.
QByteArray packetOf(int values, int wirePosition)
{
    QList<std::pair<quint64, int>> list;
    for (int k = 0; k < values; ++k)
        list.append({1 + static_cast<quint64>(k) * (kControls / 16), wirePosition});
    return rangePacket(list);
}

void BM_RangePacket(benchmark::State& state)
{
    velmora::bench::prepareProcess();
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.*.debug=false"));
    MemoryMidiBackend midi;
    midi.setRecordsMessages(false);
    auto connectionConfiguration = std::make_shared<KTConnectionTypeConfiguration>();
    connectionConfiguration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
    KTMIDIManager::initSharedMinimalWithConnectionConfiguration(connectionConfiguration);

    const auto client = std::make_shared<VXUSBClient>();
    TestTransport transport;
    transport.accept(client);
    transport.didReceiveSyncData(twoHundredControlConfiguration(), client);

    const int values = static_cast<int>(state.range(0));
    // Alternating between the ends, every value differs from the last one sent.
    const QByteArray packets[2] = {packetOf(values, 511), packetOf(values, 0)};
    long rssBefore = 0;
    std::uint64_t sentBefore = 0;
    std::uint64_t allocations = 0;
    {
        velmora::bench::StdoutRedirect redirect;
        std::uint64_t iteration = 0;
        // Buffers that grow to their working size do so here, not in the measured loop.
        for (int warmUp = 0; warmUp < 1000; ++warmUp) {
            transport.didReceiveRangeData(packets[iteration++ & 1], client);
            QCoreApplication::processEvents();
        }
        sentBefore = midi.messageCount();
        rssBefore = velmora::bench::residentKilobytes();
        const std::uint64_t allocationsBefore = velmora::bench::allocationsOnThisThread();
        for (auto _ : state) {
            transport.didReceiveRangeData(packets[iteration++ & 1], client);
            QCoreApplication::processEvents();
        }
        allocations = velmora::bench::allocationsOnThisThread() - allocationsBefore;
    }
    const long rssAfter = velmora::bench::residentKilobytes();
    const auto expected = static_cast<std::uint64_t>(state.iterations()) * static_cast<std::uint64_t>(values);
    if (midi.messageCount() - sentBefore != expected)
        state.SkipWithError("not every value went out as MIDI");
    state.counters["ns_per_value"] = benchmark::Counter(static_cast<double>(expected),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_value"] = static_cast<double>(allocations) / static_cast<double>(expected);
    state.counters["rss_growth_kB"] = static_cast<double>(rssAfter - rssBefore);

    KTCentralConnectionTypeManager::clientDidDisconnect(client);
    QCoreApplication::processEvents();
    KTMIDIManager::setShared(nullptr);
}

}  // namespace

BENCHMARK(BM_RangePacket)->Name("RangePacket")->Arg(1)->Arg(16);
BENCHMARK(BM_RangePacket)->Name("RangePacket/million")->Arg(1)->Iterations(1000000);
