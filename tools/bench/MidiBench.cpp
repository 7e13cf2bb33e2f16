// The MIDI engine's send path: one control change through KTMIDIManager (range checks, the
// per-send diagnostic line when its category is on, the port layer) to a counting port-layer
// client and to a JACK port.
//
//   ControlChange/memory             ns per send, nothing below the port layer (the per-send line
//                                    off, as by default)
//   ControlChange/memory/stalledStdout the per-send line on and standard output a pipe nobody
//                                    reads: the lines must be dropped, never waited for
//   ControlChange/jack               ns per send into the JACK output's ring buffer on a private
//                                    server (dummy driver, 256 frames at 48 kHz); between bursts,
//                                    untimed, the ring buffer empties into JACK, so that every
//                                    timed send is taken at once
//   ControlChangeSustained/...       messages that went out (at once, or later from the output's
//                                    waiting line) during 1 s of sending flat out, the main loop run
//                                    whenever a send is held, as the program runs it between reads;
//                                    held/s, the sends that did not go out at once (a fader's values
//                                    held while JACK takes no more give way to newer ones)
//
// A figure is only given for sends that went out: a run in which nothing went out, a per-send
// run in which any send did not go out at once (a held or refused send costs something else than
// a send), and a sustained run whose last value never goes out (refused) report an error instead.

#include "BenchMidi.h"
#include "BenchSupport.h"
#include "JackServer.h"
#include "Waiting.h"

#include "VelmoraCoreMac/KTLog.h"
#include "VelmoraCoreMac/KTMIDIManager.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>

namespace {

using velmora::bench::prepareProcess;
using velmora::bench::StdoutRedirect;

// JACK's MIDI port buffer (32 KiB, 12 bytes per short event) carries about 2700 messages a cycle
// and the output's ring buffer holds about 6500: a burst of this many goes into the ring at once
// and out of it in one cycle.
constexpr std::uint64_t kJackBurst = 2048;

// A JACK server and a manager on it, for one benchmark: a JACK client left open on one server
// while another benchmark opens clients on a server of its own crashes libjack.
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
        // Named for this server: a client of the same name on another server of this user (a test,
        // the program) would share its notification socket.
        const QString product = server.clientName(QStringLiteral("Velmora Rezerud"));
        qputenv("KTCENTRAL_MIDI_API", "jack");
        manager = velmora::bench::makeMidiManager(product);
        qunsetenv("KTCENTRAL_MIDI_API");
        // The output is handed out while its client still opens (and it keeps trying while no
        // server answers), so having one says nothing: until its port is on the server every send
        // waits in it.
        const QString port = product + QLatin1Char(':') + product + QStringLiteral(" Output");
        if (!velmora::test::waitUntil([&] { return server.portNames().contains(port); }))
            error = QStringLiteral("the JACK output's port %1 did not appear").arg(port);
    }

    ~JackSetup()
    {
        manager.reset();
        server.stop();
    }

    // Lets what the output handed to JACK go out, so that its ring buffer is empty. In a cycle the
    // monitor client may run before the output; the third cycle from now starts after the output
    // has run a whole cycle since the last send. False when the server stopped running cycles.
    bool makeRoom() { return server.waitForCycles(3); }
};

// Sends one control change per iteration. On JACK, every kJackBurst sends are followed, timing
// paused, by the wait for its ring buffer to empty.
void sendLoop(benchmark::State& state, KTMIDIManager& manager, JackSetup* jack = nullptr)
{
    std::uint64_t sent = 0;
    std::uint64_t held = 0;
    std::uint64_t sinceRoom = 0;
    std::uint8_t value = 0;
    if (jack && !jack->makeRoom()) {
        state.SkipWithError("the JACK server runs no cycles");
        return;
    }
    for (auto _ : state) {
        if (manager.sendWithController(7, value, 0, true))
            ++sent;
        else
            ++held;
        value = static_cast<std::uint8_t>((value + 1) & 0x7F);
        if (jack && ++sinceRoom == kJackBurst) {
            state.PauseTiming();
            const bool room = jack->makeRoom();
            sinceRoom = 0;
            state.ResumeTiming();
            if (!room) {
                state.SkipWithError("the JACK server stopped running cycles");
                return;
            }
        }
    }
    if (held > 0) {
        const std::string why = std::to_string(held) + " of " + std::to_string(sent + held)
            + " sends did not go out at once (held in the output or refused): the time is not that of a send";
        state.SkipWithError(why.c_str());
        return;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
}

// One run of one second (the benchmarks run it once).
void sustainedLoop(benchmark::State& state, KTMIDIManager& manager)
{
    using Clock = std::chrono::steady_clock;
    std::uint64_t sent = 0;
    std::uint64_t held = 0;
    std::uint64_t sentLater = 0;
    bool lastOut = true;
    // A held message that goes out later is the newest value of the one fader sent here.
    manager.setSentLaterHandler([&](std::span<const std::uint8_t>) {
        ++sentLater;
        lastOut = true;
    });
    double seconds = 0;
    for (auto _ : state) {
        std::uint8_t value = 0;
        const Clock::time_point start = Clock::now();
        Clock::time_point now = start;
        while (now - start < std::chrono::seconds(1)) {
            const std::uint64_t heldBefore = held;
            for (int i = 0; i < 64; ++i) {
                lastOut = manager.sendWithController(7, value, 0, true);
                if (lastOut)
                    ++sent;
                else
                    ++held;
                value = static_cast<std::uint8_t>((value + 1) & 0x7F);
            }
            // A held message goes out from the main loop once the MIDI system has room.
            if (held != heldBefore)
                QCoreApplication::processEvents();
            now = Clock::now();
        }
        seconds = std::chrono::duration<double>(now - start).count();
    }
    sent += sentLater;
    // A refused send never goes out: the flood's last value shows whether the output still took
    // what it was sent.
    if (sent == 0)
        state.SkipWithError("no message went out");
    else if (!velmora::test::waitUntil([&] { return lastOut; }))
        state.SkipWithError("the last value sent never went out");
    manager.setSentLaterHandler({});
    state.counters["sent/s"] = static_cast<double>(sent) / seconds;
    state.counters["held/s"] = static_cast<double>(held) / seconds;
}

// A manager on a counting port-layer client.
struct MemorySetup {
    MemorySetup()
    {
        prepareProcess();
        manager =
            velmora::bench::withoutSystemMidi([] { return velmora::bench::makeMidiManager(QStringLiteral("Velmora Rezerud")); });
        midi = velmora::bench::CountingMidi::installOn(*manager);
    }

    std::unique_ptr<KTMIDIManager> manager;
    std::shared_ptr<velmora::bench::CountingMidi> midi;
};

// Runs body(setup) on a JACK set-up of its own, or tells the benchmark why there is none.
template <class Body> void onJack(benchmark::State& state, Body body)
{
    JackSetup jack;
    if (!jack.error.isEmpty()) {
        state.SkipWithError(jack.error.toUtf8().constData());
        return;
    }
    StdoutRedirect redirect(false);
    body(jack);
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
    onJack(state, [&](JackSetup& jack) { sendLoop(state, *jack.manager, &jack); });
}

void ControlChangeSustainedToMemory(benchmark::State& state)
{
    MemorySetup memory;
    StdoutRedirect redirect(false);
    sustainedLoop(state, *memory.manager);
}

void ControlChangeSustainedToJack(benchmark::State& state)
{
    onJack(state, [&](JackSetup& jack) { sustainedLoop(state, *jack.manager); });
}

}  // namespace

BENCHMARK_CAPTURE(ControlChangeToMemory, memory, false)->Name("ControlChange/memory");
BENCHMARK_CAPTURE(ControlChangeToMemory, stalledStdout, true)->Name("ControlChange/memory/stalledStdout");
// A fixed count, so that the server starts once: each burst of sends waits three JACK cycles
// (16 ms) untimed, about 8 s for the million.
BENCHMARK(ControlChangeToJack)->Name("ControlChange/jack")->Iterations(1000000);
BENCHMARK(ControlChangeSustainedToMemory)->Name("ControlChangeSustained/memory")->Iterations(1)->UseRealTime();
BENCHMARK(ControlChangeSustainedToJack)->Name("ControlChangeSustained/jack")->Iterations(1)->UseRealTime();
