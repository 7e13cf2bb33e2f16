// Idle cost: the framework started as the program starts it, left alone on the main loop for ten
// seconds, once with no client at all (the loop-back attempt every 2 s is refused) and once with one
// accepted loop-back client that sends nothing (pinged every 1 s). Nothing may spin: the counters
// give the process's CPU time per second of wall time (all threads) and its context switches per
// second, which count every wake-up of every thread.

#include "BenchSupport.h"
#include "ClientMessageFixtures.h"
#include "FakeBluetoothCentralFactory.h"
#include "FramePeer.h"
#include "FrameworkSupport.h"
#include "KTCentralConnectionManager.h"
#include "KTDeviceFrameHeader.h"
#include "MemoryMidiBackend.h"
#include "TestSupport.h"
#include "UsbClientFixtures.h"
#include "UsbMuxEmulator.h"
#include "VXCordlinkServerConnectionManager.h"
#include "VXUSBClient.h"
#include "VelmoraCoreBaseMac.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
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
    MemoryMidiBackend midi;
    UsbMuxEmulator usbmuxd;
    FakeBluetoothCentralFactory bluetooth;
    usbmuxd.exportAddress();

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("cannot listen on loop-back");
        return;
    }
    VXCordlinkServerConnectionManager::setLocalIPv4Port(server.serverPort());
    if (!withClient)
        server.close();  // the port now refuses, as when no app is plugged in
    VelmoraCoreBaseMac::instantiateWithProductToSendOut(QStringLiteral("Velmora Rezerud idle"), QStringLiteral("1.2"),
                                                        QStringLiteral("2.1"));
    std::unique_ptr<QTcpSocket> peer;
    if (withClient) {
        if (!waitUntil([&] { return server.hasPendingConnections(); }, 20000)) {
            state.SkipWithError("the framework did not connect on loop-back");
            return;
        }
        peer.reset(server.nextPendingConnection());
        QObject::connect(peer.get(), &QTcpSocket::readyRead, peer.get(), [&] { peer->readAll(); });
        peer->write(encodeFrame(KTDeviceFrameType::kDeviceInfo, 0,
                                clientDescription(usbClientRecord(QStringLiteral("2.1"), "IDLE"))));
        peer->write(encodeFrame(KTDeviceFrameType::kSyncData, 0, oneControlConfiguration()));
        KTCentralConnectionManager* hub = KTCentralConnectionManager::sharedInstance();
        if (!waitUntil([&] { return !hub->usbClients().isEmpty() && hub->usbClients().first()->configuration(); })) {
            state.SkipWithError("the client was not accepted");
            return;
        }
    }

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
    peer.reset();
    releaseFramework();
}

}  // namespace

BENCHMARK_CAPTURE(Idle, no_client, false)->Name("Idle/no_client")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Idle, loopback_client, true)
    ->Name("Idle/loopback_client")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
