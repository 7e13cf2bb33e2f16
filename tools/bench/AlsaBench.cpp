// The ALSA output's send path, with readers that keep up: ns per control change through
// KTMIDIManager into the kernel's sequencer, with 1 and with 4 programs reading the source (each
// reader is served on its own, so each costs the kernel one delivery of its own).
//
//   AlsaSend/readers:1, AlsaSend/readers:4
//
// Needs the ALSA sequencer (/dev/snd/seq); where there is none (a test machine's kernel often has
// none) each reports an error. tests/realstack's VM has one (tests/realstack/README.md).

#include "AlsaPorts.h"
#include "BenchMidi.h"
#include "BenchSupport.h"
#include "Waiting.h"

#include "VelmoraCoreMac/KTMIDIManager.h"

#include <QFile>

#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sends between two pauses: well within each reader's queue, so that no send has to wait.
constexpr int kBurst = 1000;
constexpr int kReaderQueue = 2000;

// A program that reads the source on a thread of its own, as fast as the kernel hands it events.
class Reader {
public:
    Reader(const QString& product, int index)
    {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, QStringLiteral("velmora-bench-reader-%1").arg(index).toUtf8().constData());
        snd_seq_set_client_pool_input(seq_, kReaderQueue);
        const int port = snd_seq_create_simple_port(seq_, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        snd_seq_addr_t source{};
        subscribed_ = port >= 0 && velmora::test::findAlsaPort(seq_, product, product + QStringLiteral(" Output"), &source)
            && snd_seq_connect_from(seq_, port, source.client, source.port) == 0;
        if (subscribed_)
            thread_ = std::thread([this] { read(); });
    }
    ~Reader()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (seq_)
            snd_seq_close(seq_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool subscribed() const { return subscribed_; }
    std::uint64_t count() const { return count_.load(std::memory_order_acquire); }
    bool overran() const { return overran_.load(std::memory_order_acquire); }

private:
    void read()
    {
        pollfd descriptor{};
        snd_seq_poll_descriptors(seq_, &descriptor, 1, POLLIN);
        while (!stop_) {
            // The time-out only lets the thread see stop_ while nothing comes.
            if (::poll(&descriptor, 1, 100) <= 0)
                continue;
            snd_seq_event_t* event = nullptr;
            for (int got = 0; (got = snd_seq_event_input(seq_, &event)) != -EAGAIN;) {
                if (got == -ENOSPC)
                    overran_ = true;
                else if (got >= 0)
                    count_.fetch_add(1, std::memory_order_release);
                else
                    break;
            }
        }
    }

    snd_seq_t* seq_ = nullptr;
    bool subscribed_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> count_{0};
    std::atomic<bool> overran_{false};
    std::thread thread_;
};

void AlsaSend(benchmark::State& state)
{
    velmora::bench::prepareProcess();
    if (!QFile::exists(QStringLiteral("/dev/snd/seq"))) {
        state.SkipWithError("no ALSA sequencer on this machine (/dev/snd/seq); run it in tests/realstack's VM");
        return;
    }
    const QString product = QStringLiteral("velmora-bench-%1").arg(QCoreApplication::applicationPid());
    qunsetenv("KTCENTRAL_MIDI_API");
    const std::unique_ptr<KTMIDIManager> manager = velmora::bench::makeMidiManager(product);
    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < state.range(0); ++i) {
        readers.push_back(std::make_unique<Reader>(product, i));
        if (!readers.back()->subscribed()) {
            state.SkipWithError("a reader could not subscribe to the ALSA source");
            return;
        }
    }
    // The output learns of its readers from the sequencer's announcements, on the main loop: until
    // then what it sends reaches no one. From the first message every reader got, each counts.
    const bool known = velmora::test::waitUntil(
        [&] {
            manager->sendWithController(7, 0, 0, true);
            return std::all_of(readers.begin(), readers.end(), [](const auto& reader) { return reader->count() > 0; });
        },
        10000);
    if (!known) {
        state.SkipWithError("the readers never got what was sent");
        return;
    }
    std::vector<std::uint64_t> before;
    for (const auto& reader : readers)
        before.push_back(reader->count());
    std::uint64_t sent = 0;
    std::uint64_t held = 0;
    const auto allRead = [&] {
        for (std::size_t i = 0; i < readers.size(); ++i)
            if (readers[i]->count() - before[i] < sent)
                return false;
        return true;
    };
    std::uint8_t value = 0;
    int sinceBurst = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t allocationsBefore = velmora::bench::allocationsOnThisThread();
        const bool wentOut = manager->sendWithController(7, value, 0, true);
        allocations += velmora::bench::allocationsOnThisThread() - allocationsBefore;
        if (wentOut)
            ++sent;
        else
            ++held;
        value = static_cast<std::uint8_t>((value + 1) & 0x7F);
        if (++sinceBurst == kBurst) {
            state.PauseTiming();
            sinceBurst = 0;
            const bool caughtUp = velmora::test::waitUntil(allRead, 30000);
            state.ResumeTiming();
            if (!caughtUp) {
                state.SkipWithError("a reader did not get what was sent within 30 s");
                return;
            }
        }
    }
    bool overran = false;
    for (const auto& reader : readers)
        overran = overran || reader->overran();
    if (held > 0 || overran) {
        const std::string why = std::to_string(held) + " of " + std::to_string(sent + held)
            + " sends did not go out at once, or a reader's queue overflowed: the time is not that of a send";
        state.SkipWithError(why.c_str());
        return;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["allocations/send"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(AlsaSend)->ArgName("readers")->Arg(1)->Arg(4)->UseRealTime();
