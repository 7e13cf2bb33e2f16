// A range packet from its bytes to MIDI bytes at the virtual source: the shared client handling
// decodes it, finds each control by numeric ID in a 200-control configuration, moves the axes,
// and the process's MIDI mapping sends each container's control change once the main loop hands the
// change over, which runs inside the measured loop. MIDI goes to a counting port-layer client.
//
//   RangePacket/1     one value per packet
//   RangePacket/16    sixteen values (16 controls) per packet
//   .../million       a million packets: resident memory must stay flat
//   MainLoopPass      one pass of the main loop with nothing to do: the floor under RangePacket/1,
//                     which takes one pass per packet as the program does
//
// ns_per_value is the time per value from bytes to MIDI; allocs_per_value the heap allocations the
// main thread made per value after a warm-up (steady state); rss_growth_kB the memory taken meanwhile.
// Debug lines are off, as in the program; the MIDI engine's printed lines go to /dev/null.

#include "BenchMidi.h"
#include "BenchSupport.h"
#include "ClientMessageFixtures.h"

#include "VelmoraCoreMac/KTCentralConnectionTypeManager.h"
#include "VelmoraCoreMac/KTCentralTransmissionManager.h"
#include "VelmoraCoreMac/KTConnectionTypeConfiguration.h"
#include "VelmoraCoreMac/KTMIDIManager.h"
#include "VelmoraCoreMac/VXUSBClient.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace {

using namespace velmora::test;

constexpr quint64 kControls = 200;

// A transport that accepts one client, as the hub would.
class BenchTransport : public KTCentralConnectionTypeManager {
public:
    explicit BenchTransport(std::shared_ptr<VXClient> client) : client_(std::move(client))
    {
        setTransmissionManager(KTCentralTransmissionManager::sharedInstance());
    }
    bool isAcceptedClient(const std::shared_ptr<VXClient>& client) const override { return client && client == client_; }

private:
    std::shared_ptr<VXClient> client_;
};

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
    auto connectionConfiguration = std::make_shared<KTConnectionTypeConfiguration>();
    connectionConfiguration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
    velmora::bench::withoutSystemMidi([&] {
        KTMIDIManager::initSharedMinimalWithConnectionConfiguration(connectionConfiguration);
        return true;
    });
    const auto midi = velmora::bench::CountingMidi::installOn(*KTMIDIManager::shared());

    const auto client = std::make_shared<VXUSBClient>();
    BenchTransport transport(client);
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
        sentBefore = midi->messageCount();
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
    if (midi->messageCount() - sentBefore != expected)
        state.SkipWithError("not every value went out as MIDI");
    state.counters["ns_per_value"] = benchmark::Counter(static_cast<double>(expected),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_value"] = static_cast<double>(allocations) / static_cast<double>(expected);
    state.counters["rss_growth_kB"] = static_cast<double>(rssAfter - rssBefore);

    transport.clientDidDisconnect(client);
    QCoreApplication::processEvents();
    KTMIDIManager::setShared(nullptr);
}

void BM_MainLoopPass(benchmark::State& state)
{
    velmora::bench::prepareProcess();
    for (auto _ : state)
        QCoreApplication::processEvents();
}

}  // namespace

BENCHMARK(BM_MainLoopPass)->Name("MainLoopPass");
BENCHMARK(BM_RangePacket)->Name("RangePacket")->Arg(1)->Arg(16);
BENCHMARK(BM_RangePacket)->Name("RangePacket/million")->Arg(1)->Iterations(1000000);
