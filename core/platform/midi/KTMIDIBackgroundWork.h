#pragma once
// Threads of the MIDI backends that may still be inside the MIDI system's library (a client that
// opens or closes on a server that does not answer). They never hold the program back: once the
// program has finished, it ends at once while any is counted (KTMIDIClient::backgroundWorkPending).

#include <atomic>

namespace KTMIDIBackgroundWork {

inline std::atomic<int>& pending()
{
    static std::atomic<int> count{0};
    return count;
}

// Counts one thread for as long as it lives.
class Scope {
public:
    Scope() { pending().fetch_add(1, std::memory_order_relaxed); }
    ~Scope() { pending().fetch_sub(1, std::memory_order_release); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace KTMIDIBackgroundWork
