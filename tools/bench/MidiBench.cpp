// The MIDI engine's send path: one control change through KTMIDIManager (range checks, the
// per-send diagnostic line when its category is on, the port layer) to a counting port-layer
// client and to a JACK port.
//
//   ControlChange/memory             ns per send, nothing below the port layer (the per-send line
//                                    off, as by default)
//   ControlChange/memory/stalledStdout the per-send line on and standard output a pipe nobody
//                                    reads: the lines must be dropped, never waited for
//   ControlChange/jack               ns per send into RtMidi's JACK output (through its send queue)
//   ControlChangeSustained/...       messages that went out during 1 s of sending flat out

#include "BenchMidi.h"
#include "BenchSupport.h"
#include "JackServer.h"

#include "VelmoraCoreMac/KTLog.h"
#include "VelmoraCoreMac/KTMIDIManager.h"

#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using velmora::bench::prepareProcess;
using velmora::bench::StdoutRedirect;

std::unique_ptr<KTMIDIManager> makeManager()
{
    auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
    configuration->setProductToSendOut(QStringLiteral("Velmora Rezerud"));
    return KTMIDIManager::initWithMinimalWithConnectionConfiguration(configuration);
}

// One JACK server and one manager on it for the whole run.
struct JackSetup {
    velmora::test::JackServer server;
    std::unique_ptr<KTMIDIManager> manager;
    QString error;

    JackSetup()
    {
        prepareProcess();
        if (!velmora::test::JackServer::isAvailable()) {
            error = QStringLiteral("jackd is not installed");
            return;
        }
        if (!server.start()) {
            error = server.errorString();
            return;
        }
        qputenv("KTCENTRAL_MIDI_API", "jack");
        manager = makeManager();
        qunsetenv("KTCENTRAL_MIDI_API");
        if (manager->midiManager()->managedOutputs().isEmpty())
            error = QStringLiteral("the JACK output did not open");
    }

    ~JackSetup()
    {
        manager.reset();
        server.stop();
    }

    static JackSetup& instance()
    {
        static JackSetup setup;
        return setup;
    }
};

void sendLoop(benchmark::State& state, KTMIDIManager& manager)
{
    std::uint64_t sent = 0;
    std::uint64_t failed = 0;
    std::uint8_t value = 0;
    for (auto _ : state) {
        if (manager.sendWithController(7, value, 0, true))
            ++sent;
        else
            ++failed;
        value = static_cast<std::uint8_t>((value + 1) & 0x7F);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
    state.counters["failed"] = static_cast<double>(failed);
}

void sustainedLoop(benchmark::State& state, KTMIDIManager& manager)
{
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        std::uint64_t sent = 0;
        std::uint64_t failed = 0;
        std::uint8_t value = 0;
        const Clock::time_point start = Clock::now();
        Clock::time_point now = start;
        while (now - start < std::chrono::seconds(1)) {
            for (int i = 0; i < 64; ++i) {
                if (manager.sendWithController(7, value, 0, true))
                    ++sent;
                else
                    ++failed;
                value = static_cast<std::uint8_t>((value + 1) & 0x7F);
            }
            now = Clock::now();
        }
        const double seconds = std::chrono::duration<double>(now - start).count();
        state.counters["sent/s"] = static_cast<double>(sent) / seconds;
        state.counters["failed/s"] = static_cast<double>(failed) / seconds;
    }
}

// A manager on a counting port-layer client.
struct MemorySetup {
    MemorySetup()
    {
        prepareProcess();
        manager = velmora::bench::withoutSystemMidi([] { return makeManager(); });
        midi = velmora::bench::CountingMidi::installOn(*manager);
    }

    std::unique_ptr<KTMIDIManager> manager;
    std::shared_ptr<velmora::bench::CountingMidi> midi;
};

// The JACK manager, or null after telling the benchmark why there is none.
KTMIDIManager* jackManager(benchmark::State& state)
{
    JackSetup& jack = JackSetup::instance();
    if (jack.error.isEmpty())
        return jack.manager.get();
    state.SkipWithError(jack.error.toUtf8().constData());
    return nullptr;
}

void ControlChangeToMemory(benchmark::State& state, bool stalledStdout)
{
    MemorySetup memory;
    const std::uint64_t droppedBefore = KTLog::droppedStandardOutputLines();
    if (stalledStdout)
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.midi.messages.debug=true"));
    {
        StdoutRedirect redirect(stalledStdout);
        sendLoop(state, *memory.manager);
    }
    QLoggingCategory::setFilterRules(QString());
    state.counters["stdoutLinesDropped"] = static_cast<double>(KTLog::droppedStandardOutputLines() - droppedBefore);
}

void ControlChangeToJack(benchmark::State& state)
{
    if (KTMIDIManager* manager = jackManager(state)) {
        StdoutRedirect redirect(false);
        sendLoop(state, *manager);
    }
}

void ControlChangeSustainedToMemory(benchmark::State& state)
{
    MemorySetup memory;
    StdoutRedirect redirect(false);
    sustainedLoop(state, *memory.manager);
}

void ControlChangeSustainedToJack(benchmark::State& state)
{
    if (KTMIDIManager* manager = jackManager(state)) {
        StdoutRedirect redirect(false);
        sustainedLoop(state, *manager);
    }
}

}  // namespace

BENCHMARK_CAPTURE(ControlChangeToMemory, memory, false)->Name("ControlChange/memory");
BENCHMARK_CAPTURE(ControlChangeToMemory, stalledStdout, true)->Name("ControlChange/memory/stalledStdout");
BENCHMARK(ControlChangeToJack)->Name("ControlChange/jack");
BENCHMARK(ControlChangeSustainedToMemory)->Name("ControlChangeSustained/memory")->Iterations(1)->UseRealTime();
BENCHMARK(ControlChangeSustainedToJack)->Name("ControlChangeSustained/jack")->Iterations(1)->UseRealTime();
