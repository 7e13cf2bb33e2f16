// Idle cost: the framework started as the program starts it, left alone on the main loop for ten
// seconds, once with no client at all (the loop-back attempt every 2 s is refused) and once with one
// accepted loop-back client that sends nothing (pinged every 1 s). There is no usbmuxd and no
// Bluetooth LE adapter (libusbmuxd looks for its socket once a second). Nothing may spin: the counters
// give the process's CPU time per second of wall time (all threads) and its context switches per
// second, which count every wake-up of every thread.

#include "BenchMidi.h"
#include "BenchPeer.h"
#include "BenchSupport.h"
#include "ClientMessageFixtures.h"
#include "FrameEncoding.h"
#include "Waiting.h"

#include "VelmoraCoreMac/KTCentralConnectionManager.h"
#include "VelmoraCoreMac/KTMIDIManager.h"
#include "VelmoraCoreMac/VXUSBClient.h"
#include "VelmoraCoreMac/VelmoraCoreBaseMac.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace {

using namespace velmora::test;

constexpr int kIdleMilliseconds = 10000;

struct Usage {
    double cpuSeconds = 0;
    long contextSwitches = 0;
};

Usage processUsage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw + usage.ru_nivcsw};
}

void Idle(benchmark::State& state, bool withClient)
{
    velmora::bench::prepareProcess();
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.*.debug=false"));
    velmora::bench::BenchPeer peer;
    if (!peer.isListening()) {
        state.SkipWithError("cannot listen on loop-back");
        return;
    }
    if (!withClient)
        peer.stopListening();  // the port now refuses, as when no app is plugged in
    velmora::bench::withoutSystemMidi([] {
        VelmoraCoreBaseMac::instantiateWithProductToSendOut(QStringLiteral("Velmora Rezerud idle"), QStringLiteral("1.2"),
                                                            QStringLiteral("2.1"));
        return true;
    });
    const auto midi = velmora::bench::CountingMidi::installOn(*KTMIDIManager::shared());
    if (withClient) {
        if (!peer.acceptFramework()) {
            state.SkipWithError("the framework did not connect on loop-back");
            return;
        }
        peer.describe("IDLE");
        peer.send(encodeFrame(kConfigurationFrame, 0, oneControlConfiguration()));
        KTCentralConnectionManager* hub = KTCentralConnectionManager::sharedInstance();
        if (!waitUntil([&] { return !hub->usbClients().isEmpty() && hub->usbClients().first()->configuration(); })) {
            state.SkipWithError("the client was not accepted");
            return;
        }
    }
    // The framework's pings are read (and dropped) once a second, as the app's channel reads them.
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] { peer.drain(); });
    reader.start(1000);
    Usage before;
    Usage after;
    for (auto _ : state) {
        before = processUsage();
        QEventLoop loop;
        QTimer::singleShot(kIdleMilliseconds, &loop, &QEventLoop::quit);
        loop.exec();
        after = processUsage();
    }
    const double seconds = kIdleMilliseconds / 1000.0;
    state.counters["cpu_ms_per_s"] = (after.cpuSeconds - before.cpuSeconds) * 1000.0 / seconds;
    state.counters["switches_per_s"] = static_cast<double>(after.contextSwitches - before.contextSwitches) / seconds;
    KTMIDIManager::setShared(nullptr);
}

}  // namespace

BENCHMARK_CAPTURE(Idle, no_client, false)->Name("Idle/no_client")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Idle, loopback_client, true)
    ->Name("Idle/loopback_client")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
