#pragma once
// Reads what another program's MIDI output sends, the way a synthesizer would: an RtMidi input on
// JACK (a JackServer must be running; name the reader with its clientName()) connected to that output. Messages arrive on JACK's thread
// and are handed to the main thread, where messages() and waitForMessages() see them.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace velmora::test {

class MidiReader : public QObject {
public:
    explicit MidiReader(const QString& clientName);
    ~MidiReader() override;

    // Connects to the output port with this full JACK name ("client:port"); false with
    // errorString() when there is none.
    // Limitation: RtMidi does not say whether JACK took the connection, and JACK refuses one to a
    // port whose client is not active yet. Tests listen() and connect with JackServer::connect().
    bool connectTo(const QString& portName);
    // Opens an input port for others to connect to instead; its full name ("client:in"), empty
    // when the reader has no JACK client.
    QString listen();
    // Full names of the outputs this reader could connect to.
    QStringList outputPorts() const;
    QString errorString() const { return error_; }

    QList<QByteArray> messages() const { return messages_; }
    void clear() { messages_.clear(); }
    // Runs the event loop until at least count messages arrived.
    bool waitForMessages(qsizetype count, int timeoutMs = 30000);

    // Counted on JACK's thread as each message arrives, before the main thread sees it (latency
    // measurements): how many so far, and the steady-clock time of the last one.
    std::uint64_t arrivals() const { return arrivals_.load(std::memory_order_acquire); }
    std::chrono::steady_clock::time_point lastArrival() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastArrival_.load(std::memory_order_relaxed)));
    }

private:
    struct Input;
    std::unique_ptr<Input> input_;
    QString clientName_;
    QList<QByteArray> messages_;
    QString error_;
    std::atomic<std::chrono::steady_clock::rep> lastArrival_{0};
    std::atomic<std::uint64_t> arrivals_{0};
};

}  // namespace velmora::test
