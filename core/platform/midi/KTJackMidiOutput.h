#pragma once
// A virtual MIDI source on JACK, driven through libjack itself: a JACK client of its own with one
// MIDI output port ("<client>:<port>").
//
// Not through RtMidi: its JACK output tears its client down while that client is still active, so
// the end of an output raced JACK's process callback and could crash. Here the client is
// deactivated first; jack_deactivate() returns once the callback has finished and will not run
// again, and only then does anything the callback reads go away.
//
// Threads:
// - Opening (jack_client_open, registering the port, activating) runs on a thread of its own: a
//   server that does not answer (a synchronous server stalled on another client) must not block the
//   main thread. open() and publish() wait a little for it, so that a missing server is reported at
//   once; past that the output is handed out while it still opens, and what is sent meanwhile waits.
// - An output that outlives its server (Reopen::whenServerReturns, the published source) keeps that
//   thread: when no server answers, or the server shuts the client down, it closes what is left of
//   the client (once libjack has finished with what the server said last, never sooner: closing
//   under libjack's feet can leave every later JACK client of the process waiting for ever) and
//   tries again every 2 s, sleeping in between; a server that answers gets the same
//   client and port names again. What is sent while no server takes it is dropped, never kept for
//   later: a note must not sound seconds late. One line says that the output is gone, one that it
//   is back.
// - send() (the main thread) writes each message into a single-producer, single-consumer ring
//   buffer without waiting (a lock it shares only with the opening thread's switch from one client
//   to the next); JACK's process thread moves whole messages from it into the port's buffer every
//   cycle. A message the ring buffer cannot take waits in the output (KTMIDIBufferedOutput). While
//   something waits, the process thread wakes the main thread through an eventfd (a
//   QSocketNotifier on the main loop) once the ring has room; while nothing waits it writes
//   nothing, so an idle output costs no wake-up.
// - Closing (the destructor) first lets what was sent go out (bounded), then deactivates and closes
//   the client on the opening thread, waiting for it only a bounded time, and only when there is a
//   client to close.
// The state these threads share lives in one reference-counted object that the last of them frees.

#include "KTJackClientNames.h"
#include "KTMIDIBufferedOutput.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

class KTJackMidiOutput : public KTMIDIBufferedOutput {
public:
    // About 6500 three-byte messages: far more than a controller sends between two JACK cycles.
    static constexpr std::size_t kRingBufferBytes = 32 * 1024;

    // Whether the output opens its client again when no server takes it or the server goes away.
    enum class Reopen { never, whenServerReturns };

    // Opens a client on the JACK server (never starting one) and keeps it, inactive, for one
    // output. A server that has not answered within a short wait does not make it fail: the client
    // opens in the background. Reopen::never: null, with why, when no server takes the client.
    // Reopen::whenServerReturns: never null (why is not used); the output keeps trying. naming:
    // Naming::apart for an output that is not the program's source (KTJackClientNames).
    // ringBufferBytes: tests make it small to make the output fall behind.
    static std::unique_ptr<KTJackMidiOutput> open(const QString& clientName, QString* why, Reopen reopen = Reopen::never,
                                                  KTJackClientNames::Naming naming = KTJackClientNames::Naming::asked,
                                                  std::size_t ringBufferBytes = kRingBufferBytes);
    ~KTJackMidiOutput() override;
    KTJackMidiOutput(const KTJackMidiOutput&) = delete;
    KTJackMidiOutput& operator=(const KTJackMidiOutput&) = delete;

    // Registers the output port and activates the client; the output then carries name and ID.
    // Fails when the server refuses; a server that has not answered yet does not make it fail (the
    // port appears once it does), nor, for an output that reopens, a server that is not there.
    KTMIDIResult publish(const QString& portName, std::int32_t uniqueID);
    // Connects the published port to another program's input port (its full name, "client:port").
    KTMIDIResult connectTo(const QString& destinationPort);

    QString name() const override { return name_; }
    std::int32_t uniqueID() const override { return uniqueID_; }
    // Whether the port is registered and the client active.
    bool isActive() const;

    // A channel message is 3 bytes; this leaves room for short system-exclusive messages.
    static constexpr std::size_t kMaxMessageBytes = 1024;
    // The port's name from its registration until the client is active and the port takes its own
    // name (see Jack::activate): a port of the program's that is not yet an endpoint.
    static constexpr const char* kOpeningPortName = "opening";
    // How long the end of an output waits for its open client to close.
    static constexpr std::chrono::milliseconds kCloseWait{1500};

    // Every client an output opens from now on first waits, on its opening thread, until wait()
    // returns: a server that answers late, for as long as a test needs. Empty: none waits.
    static void setOpeningWaitForTesting(std::function<void()> wait);

protected:
    Handed hand(ReaderID reader, std::span<const std::uint8_t> message) override;
    QString refusal() const override;
    void waitForRoom(Progress progress) override;

private:
    // What the opening, closing and JACK's threads share with this object.
    struct Jack;
    explicit KTJackMidiOutput(std::shared_ptr<Jack> jack);
    // The main thread's side of the eventfd: the client became active, went or failed, or the ring
    // has room.
    void wake();
    // Says once that the output went, and once that it is back.
    void reportAvailability();
    // Lets what was sent go out before the client closes, for at most a short while.
    void flush();

    std::shared_ptr<Jack> jack_;
    QSocketNotifier* notifier_ = nullptr;
    // Losses of the client (Jack::losses) this thread has seen, and whether it said the output went.
    std::uint64_t lossesSeen_ = 0;
    bool goneReported_ = false;
    // Sends refused since it went, for the line that says it is back.
    std::uint64_t droppedWhileGone_ = 0;
    // Why the last hand() refused.
    enum class Refusal { notAMessage, noServer, shutDown, serverRefused };
    Refusal refusal_ = Refusal::notAMessage;
    std::size_t refusedBytes_ = 0;
    QString name_;
    std::int32_t uniqueID_ = 0;
};
