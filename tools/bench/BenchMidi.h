#pragma once
// The benchmarks' MIDI system: a port-layer client (the framework's KTMIDIClient interface) whose
// outputs only count what they are handed and note when, so a benchmark measures the framework
// and nothing below it. It replaces the client of a MIDI manager the framework made.

#include "VelmoraCoreMac/KTMIDIClient.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

class KTMIDIManager;

namespace velmora::bench {

// A MIDI manager as the program makes one, its client and source named after product, on the
// backend the environment chooses.
std::unique_ptr<KTMIDIManager> makeMidiManager(const QString& product);

class CountingMidi {
public:
    // Gives the manager a counting client with one virtual output under the tag the framework sends
    // to ("output").
    static std::shared_ptr<CountingMidi> installOn(KTMIDIManager& manager);

    std::uint64_t messageCount() const { return count_.load(std::memory_order_acquire); }
    // When the last message was handed over.
    std::chrono::steady_clock::time_point lastSend() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastSend_.load(std::memory_order_relaxed)));
    }

    void countSend()
    {
        lastSend_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        count_.fetch_add(1, std::memory_order_release);
    }

private:
    std::atomic<std::uint64_t> count_{0};
    std::atomic<std::chrono::steady_clock::rep> lastSend_{0};
};

// Runs make() with the system's MIDI backends out of reach (JACK chosen, with a server name nobody
// runs), so that the framework's own MIDI client fails at once instead of opening a real port; the
// benchmark then installs CountingMidi.
template <class Make>
auto withoutSystemMidi(Make make)
{
    const QByteArray api = qgetenv("KTCENTRAL_MIDI_API");
    const QByteArray server = qgetenv("JACK_DEFAULT_SERVER");
    qputenv("KTCENTRAL_MIDI_API", "jack");
    qputenv("JACK_DEFAULT_SERVER", "velmora-bench-no-server");
    auto made = make();
    api.isNull() ? qunsetenv("KTCENTRAL_MIDI_API") : qputenv("KTCENTRAL_MIDI_API", api);
    server.isNull() ? qunsetenv("JACK_DEFAULT_SERVER") : qputenv("JACK_DEFAULT_SERVER", server);
    return made;
}

}  // namespace velmora::bench
