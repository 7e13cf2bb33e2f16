// End-to-end latency: a client app on loop-back writes a frame; the framework, started as the
// program starts it, reads it, and the MIDI message comes out of the virtual source. Two kinds of
// frame from the same peer, interleaved move by move in one run:
//
//   mapped  a range packet (frame 108) moving control 1: decoded, looked up, the axis moved, the
//           container's change delivered on the main loop, mapped to control change 7 and sent
//   raw     a raw MIDI command (frame 106): the shortest path through the system
//
//   EndToEndLatency/jack    write -> the event read back by another JACK client on a private
//                           server (dummy driver, 256 frames at 48 kHz: one cycle is 5.3 ms). Each
//                           move waits a random part of a cycle first, the same for both kinds, so
//                           the phase to JACK's cycle is sampled rather than fixed.
//   EndToEndLatency/memory  write -> the message handed to the MIDI layer (memory backend): the
//                           framework's own share of the latency, without JACK's cycle
//
// Counters (microseconds): mapped_p50, mapped_p99, raw_p50, raw_p99 over 10,000 moves of each kind,
// and mapped/raw ratios of both; lost_pairs counts moves whose message JACK dropped (left out);
// mapped_allocs and raw_allocs are the heap allocations the main thread made per move, from the
// write to the message out (socket read, decode, mapping, send).
// Debug lines are off, as in the program; the MIDI engine's printed
// lines go to /dev/null.

#include "BenchSupport.h"
#include "ClientMessageFixtures.h"
#include "FakeBluetoothCentralFactory.h"
#include "FramePeer.h"
#include "FrameworkSupport.h"
#include "JackServer.h"
#include "KTCentralConnectionManager.h"
#include "KTDeviceFrameHeader.h"
#include "KTUserDefaults.h"
#include "MemoryMidiBackend.h"
#include "MidiReader.h"
#include "TestSupport.h"
#include "UsbClientFixtures.h"
#include "UsbMuxEmulator.h"
#include "VXCordlinkServerConnectionManager.h"
#include "VXUSBClient.h"
#include "VelmoraCoreBaseMac.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace velmora::test;
using Clock = std::chrono::steady_clock;

constexpr int kMoves = 10000;
constexpr int kWarmUpMoves = 200;
constexpr auto kJackCycle = std::chrono::microseconds(256 * 1000000 / 48000);
// Over 40 JACK cycles: the message was lost.
constexpr auto kMoveTimeout = std::chrono::milliseconds(250);

enum class Sink { Jack, Memory };

// The framework with one accepted loop-back client whose configuration maps control 1 to CC 7.
class LatencySession {
public:
    // The process must be prepared first (the members need the application object).
    explicit LatencySession(Sink sink) : sink_(sink)
    {
        KTUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("output"));
        QString product = QStringLiteral("Velmora Rezerud bench");
        if (sink_ == Sink::Jack) {
            if (!JackServer::isAvailable()) {
                error = QStringLiteral("jackd is not installed");
                return;
            }
            jack_ = std::make_unique<JackServer>();
            if (!jack_->start()) {
                error = jack_->errorString();
                return;
            }
            qputenv("KTCENTRAL_MIDI_API", "jack");
            product = jack_->clientName(QStringLiteral("Velmora Rezerud"));
        } else {
            memory_ = std::make_unique<MemoryMidiBackend>();
            memory_->setRecordsMessages(false);
        }
        usbmuxd_.exportAddress();
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            error = QStringLiteral("cannot listen on loop-back");
            return;
        }
        VXCordlinkServerConnectionManager::setLocalIPv4Port(server_.serverPort());
        VelmoraCoreBaseMac::instantiateWithProductToSendOut(product, QStringLiteral("1.2"), QStringLiteral("2.1"));

        if (jack_) {
            reader_ = std::make_unique<MidiReader>(jack_->clientName(QStringLiteral("bench reader")));
            const QString source = product + QLatin1Char(':') + product + QStringLiteral(" Output");
            if (!reader_->connectTo(source) || !jack_->waitUntilConnected(source)) {
                error = QStringLiteral("cannot read the source: ") + reader_->errorString();
                return;
            }
        }
        if (!waitUntil([&] { return server_.hasPendingConnections(); }, 20000)) {
            error = QStringLiteral("the framework did not connect on loop-back");
            return;
        }
        peer_.reset(server_.nextPendingConnection());
        send(encodeFrame(KTDeviceFrameType::kDeviceInfo, 0, clientDescription(usbClientRecord(QStringLiteral("2.1"), "BENCH"))));
        send(encodeFrame(KTDeviceFrameType::kSyncData, 0, oneControlConfiguration()));
        KTCentralConnectionManager* hub = KTCentralConnectionManager::sharedInstance();
        if (!waitUntil([&] { return !hub->usbClients().isEmpty() && hub->usbClients().first()->configuration(); })) {
            error = QStringLiteral("the client was not accepted with its configuration");
            return;
        }
    }

    ~LatencySession()
    {
        reader_.reset();
        peer_.reset();
        releaseFramework();
        qunsetenv("KTCENTRAL_MIDI_API");
    }

    // Writes the frame and runs the main loop, as the program runs it (waiting for events, not
    // spinning), until one more MIDI message is out; the time taken in microseconds, or nothing when
    // none came. The reader's queued hand-over wakes the loop; the 1 s ping bounds the wait.
    std::optional<double> move(const QByteArray& frame, std::uint64_t* allocations)
    {
        const std::uint64_t allocationsBefore = velmora::bench::allocationsOnThisThread();
        const std::uint64_t before = outCount();
        const Clock::time_point written = Clock::now();
        send(frame);
        while (outCount() == before) {
            if (Clock::now() - written > kMoveTimeout)
                return std::nullopt;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const Clock::time_point out = reader_ ? reader_->lastArrival() : Clock::now();
        *allocations = velmora::bench::allocationsOnThisThread() - allocationsBefore;
        return std::chrono::duration<double, std::micro>(out - written).count();
    }

    void idle(std::chrono::microseconds duration)
    {
        std::this_thread::sleep_for(duration);
        QCoreApplication::processEvents();
    }

    QString error;

private:
    void send(const QByteArray& bytes)
    {
        peer_->write(bytes);
        peer_->flush();
    }

    std::uint64_t outCount() const { return reader_ ? reader_->arrivals() : memory_->messageCount(); }

    Sink sink_;
    std::unique_ptr<JackServer> jack_;
    std::unique_ptr<MemoryMidiBackend> memory_;
    UsbMuxEmulator usbmuxd_;
    FakeBluetoothCentralFactory bluetooth_;
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> peer_;
    std::unique_ptr<MidiReader> reader_;
};

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values.at(index);
}

void EndToEndLatency(benchmark::State& state, Sink sink)
{
    velmora::bench::prepareProcess();
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.*.debug=false"));
    LatencySession session(sink);
    if (!session.error.isEmpty()) {
        state.SkipWithError(session.error.toUtf8().constData());
        return;
    }
    // Both kinds alternate between two values, so that every move is a change that goes out.
    const QByteArray mapped[] = {encodeFrame(KTDeviceFrameType::kRangeData, 0, hex("01 01 00 81 FF")),
                                 encodeFrame(KTDeviceFrameType::kRangeData, 0, hex("01 01 00 01 00"))};
    const QByteArray raw[] = {encodeFrame(KTDeviceFrameType::kPureMIDI, 0, hex("30 07 7F")),
                              encodeFrame(KTDeviceFrameType::kPureMIDI, 0, hex("30 07 00"))};
    std::mt19937 random(4699);
    std::uniform_int_distribution<int> phase(0, static_cast<int>(kJackCycle.count()) - 1);
    std::vector<double> mappedLatencies;
    std::vector<double> rawLatencies;
    mappedLatencies.reserve(kMoves);
    rawLatencies.reserve(kMoves);
    int lost = 0;
    std::uint64_t mappedAllocations = 0;
    std::uint64_t rawAllocations = 0;

    velmora::bench::StdoutRedirect redirect;
    for (auto _ : state) {
        for (int i = 0; i < kWarmUpMoves + kMoves; ++i) {
            const auto wait = std::chrono::microseconds(sink == Sink::Jack ? phase(random) : 0);
            std::uint64_t mappedMoveAllocations = 0;
            std::uint64_t rawMoveAllocations = 0;
            session.idle(wait);
            const std::optional<double> mappedLatency = session.move(mapped[i % 2], &mappedMoveAllocations);
            session.idle(wait);
            const std::optional<double> rawLatency = session.move(raw[i % 2], &rawMoveAllocations);
            if (!mappedLatency || !rawLatency) {
                // JACK drops what a client misses in an overrun of the non-realtime dummy server;
                // such a pair is counted and left out.
                ++lost;
                if (lost > kMoves / 100) {
                    state.SkipWithError("more than 1% of the moves produced no MIDI message");
                    return;
                }
                continue;
            }
            if (i >= kWarmUpMoves) {
                mappedLatencies.push_back(*mappedLatency);
                rawLatencies.push_back(*rawLatency);
                mappedAllocations += mappedMoveAllocations;
                rawAllocations += rawMoveAllocations;
            }
        }
    }
    const double mappedP50 = percentile(mappedLatencies, 0.50);
    const double mappedP99 = percentile(mappedLatencies, 0.99);
    const double rawP50 = percentile(rawLatencies, 0.50);
    const double rawP99 = percentile(rawLatencies, 0.99);
    state.counters["mapped_p50_us"] = mappedP50;
    state.counters["mapped_p99_us"] = mappedP99;
    state.counters["raw_p50_us"] = rawP50;
    state.counters["raw_p99_us"] = rawP99;
    state.counters["p50_ratio"] = mappedP50 / rawP50;
    state.counters["p99_ratio"] = mappedP99 / rawP99;
    state.counters["mapped_allocs"] = static_cast<double>(mappedAllocations) / static_cast<double>(mappedLatencies.size());
    state.counters["raw_allocs"] = static_cast<double>(rawAllocations) / static_cast<double>(rawLatencies.size());
    state.counters["moves"] = static_cast<double>(mappedLatencies.size());
    state.counters["lost_pairs"] = lost;
}

}  // namespace

BENCHMARK_CAPTURE(EndToEndLatency, jack, Sink::Jack)
    ->Name("EndToEndLatency/jack")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(EndToEndLatency, memory, Sink::Memory)
    ->Name("EndToEndLatency/memory")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
