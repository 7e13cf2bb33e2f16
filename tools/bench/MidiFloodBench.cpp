// A flood through JACK: a client app on loop-back writes 100,000 one-value range frames, round
// robin over 16 faders (CC 16 to 31), as fast as its socket takes them, from a thread of its own;
// the framework, started as the program starts it, maps them and sends them to its virtual source
// on a private JACK server, where another client reads them back. Each control's last frame moves
// it to the top (127).
//
//   MidiFlood/jack       256 frames a cycle at 48 kHz (5.3 ms), as the tests run JACK
//   MidiFlood/slowJack   8192 frames a cycle (171 ms): each cycle carries only what the port's
//                        buffer holds, so the output falls behind and its messages wait
//
// Counters: values_per_s, the frames divided by the time from the first write to the moment the
// last value of every control has been read back (an error instead when the reader gave up
// waiting); last_values, the controls (of 16) whose last value arrived; messages_read, what the
// reader got (control changes that waited behind a newer value of their control are replaced, so
// fewer than the frames).

#include "BenchPeer.h"
#include "BenchSupport.h"
#include "ClientMessageFixtures.h"
#include "FrameEncoding.h"
#include "JackServer.h"
#include "MidiReader.h"
#include "Waiting.h"

#include "VelmoraCoreMac/KTCentralConnectionManager.h"
#include "VelmoraCoreMac/KTMIDIManager.h"
#include "VelmoraCoreMac/KTUserDefaults.h"
#include "VelmoraCoreMac/VXUSBClient.h"
#include "VelmoraCoreMac/VelmoraCoreBaseMac.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace velmora::test;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 100000;
constexpr int kFloodControls = 16;
// Continuous controllers only: the values of one whose order matters (data entry, a switch) wait
// in order and do not thin out.
constexpr int kFirstController = 16;
// Long enough for the slow server to carry every control's last value (thousands of cycles' worth
// of messages would still be less).
constexpr auto kArrivalTimeout = std::chrono::seconds(60);

QByteArray sixteenControls()
{
    QList<QVariantMap> wrappers;
    for (int control = 1; control <= kFloodControls; ++control) {
        ContainerShape shape;
        shape.controllerNumber = static_cast<quint64>(kFirstController + control - 1);
        wrappers.append(wrapperDictionary(static_cast<quint64>(control), {containerDictionary(shape)}));
    }
    return configurationJSON(wrappers);
}

// Frame k moves control k % 16 + 1; each control goes through the wire positions in steps of 37
// (so that every frame changes its value) and ends at the top.
QList<QByteArray> floodFrames()
{
    QList<QByteArray> frames;
    frames.reserve(kFrames);
    const int rounds = kFrames / kFloodControls;
    for (int k = 0; k < kFrames; ++k) {
        const int round = k / kFloodControls;
        const int position = round == rounds - 1 ? 511 : (round * 37) % 511;
        frames.append(encodeFrame(kRangeFrame, 0, rangePacket({{static_cast<quint64>(k % kFloodControls + 1), position}})));
    }
    return frames;
}

void MidiFlood(benchmark::State& state, int periodFrames)
{
    velmora::bench::prepareProcess();
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.*.debug=false"));
    KTUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("output"));
    if (!JackServer::isAvailable()) {
        state.SkipWithError("jackd is not installed");
        return;
    }
    JackServer jack;
    jack.setPeriodFrames(periodFrames);
    if (!jack.start()) {
        state.SkipWithError(jack.errorString().toUtf8().constData());
        return;
    }
    velmora::bench::BenchPeer peer;
    const QString product = jack.clientName(QStringLiteral("Velmora Rezerud flood"));
    qputenv("KTCENTRAL_MIDI_API", "jack");
    VelmoraCoreBaseMac::instantiateWithProductToSendOut(product, QStringLiteral("1.2"), QStringLiteral("2.1"));
    qunsetenv("KTCENTRAL_MIDI_API");
    MidiReader reader(jack.clientName(QStringLiteral("flood reader")));
    const QString source = product + QLatin1Char(':') + product + QStringLiteral(" Output");
    if (!waitUntil([&] { return reader.outputPorts().contains(source); }) || !reader.connectTo(source)
        || !jack.waitUntilConnected(source)) {
        state.SkipWithError("cannot read the framework's source");
        return;
    }
    if (!peer.acceptFramework()) {
        state.SkipWithError("the framework did not connect on loop-back");
        return;
    }
    peer.describe("FLOOD");
    peer.send(encodeFrame(kConfigurationFrame, 0, sixteenControls()));
    KTCentralConnectionManager* hub = KTCentralConnectionManager::sharedInstance();
    if (!waitUntil([&] { return !hub->usbClients().isEmpty() && hub->usbClients().first()->configuration(); })) {
        state.SkipWithError("the client was not accepted with its configuration");
        return;
    }
    const QList<QByteArray> frames = floodFrames();
    const auto lastValuesIn = [&] {
        std::array<bool, kFloodControls> top{};
        int count = 0;
        const QList<QByteArray> messages = reader.messages();
        for (qsizetype i = messages.size() - 1; i >= 0 && count < kFloodControls; --i) {
            const QByteArray& message = messages[i];
            if (message.size() != 3 || std::uint8_t(message[0]) != 0xB0 || message[1] < kFirstController
                || message[1] >= kFirstController + kFloodControls)
                continue;
            const auto index = std::size_t(message[1] - kFirstController);
            if (top[index])
                continue;
            top[index] = true;
            // The newest message of this control decides.
            count += message[2] == 127 ? 1 : 0;
        }
        return count;
    };

    velmora::bench::StdoutRedirect redirect;
    int lastValues = 0;
    double seconds = 0;
    for (auto _ : state) {
        reader.clear();
        const Clock::time_point start = Clock::now();
        std::thread writer([&] {
            for (const QByteArray& frame : frames)
                peer.send(frame);
        });
        const Clock::time_point deadline = start + kArrivalTimeout;
        while (Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            lastValues = lastValuesIn();
            if (lastValues == kFloodControls)
                break;
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        writer.join();
    }
    state.counters["values_per_s"] = kFrames / seconds;
    state.counters["last_values"] = lastValues;
    state.counters["messages_read"] = static_cast<double>(reader.messages().size());
    // Without every last value, the time is the reader's time-out, not the flood's.
    if (lastValues != kFloodControls) {
        const std::string why = std::to_string(lastValues) + " of " + std::to_string(kFloodControls) + " last values and "
            + std::to_string(reader.messages().size()) + " messages arrived within the time-out";
        state.SkipWithError(why.c_str());
    }
    KTMIDIManager::setShared(nullptr);
}

}  // namespace

BENCHMARK_CAPTURE(MidiFlood, jack, 256)->Name("MidiFlood/jack")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(MidiFlood, slowJack, 8192)->Name("MidiFlood/slowJack")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
