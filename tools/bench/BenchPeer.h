#pragma once
// The client app as the benchmarks play it, on loop-back TCP: it listens where the framework's
// loop-back attempt goes, takes the framework's connection, describes itself and sends frames. The
// socket is a plain one, written and read without Qt, so the peer's own work (Qt's socket notifiers,
// its buffers) stays out of what a benchmark counts on the main thread.

#include <QByteArray>

#include <cstdint>

namespace velmora::bench {

class BenchPeer {
public:
    // Listens on 127.0.0.1, on a port the system picks, and points the framework's loop-back
    // attempts there.
    BenchPeer();
    ~BenchPeer();
    BenchPeer(const BenchPeer&) = delete;
    BenchPeer& operator=(const BenchPeer&) = delete;

    bool isListening() const { return listener_ >= 0; }
    // Stops listening: the port refuses the framework's attempts, as when no app is plugged in.
    void stopListening();
    // Runs the main loop until the framework has connected; false when it did not in time.
    bool acceptFramework(int timeoutMs = 20000);
    // The client's description as a USB client speaking API 2.1 (the framework accepts it).
    void describe(const char* uniqueIdentifier);
    void send(const QByteArray& bytes);
    // Reads and drops what the framework has sent (its description, pings), without waiting.
    void drain();

private:
    int listener_ = -1;
    int connection_ = -1;
};

}  // namespace velmora::bench
