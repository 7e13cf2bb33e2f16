#pragma once
// A MIDI output whose messages wait, instead of being dropped, while a reader cannot take them (a
// full queue, a slow or stopped reader, a client still opening), each reader on its own. Backends
// hand one message to one reader and say whether it took it, name their readers as they come and
// go, and call drainWaiting() once a reader may take more.
//
// Each reader has a line of its own (KTMIDIWaitingMessages: in order and bounded, where a fader's
// newest value replaces its waiting one unless a message whose order matters on that channel waits
// between them). Once anything waits for a reader, every later message waits behind it for that
// reader, so a newer value never overtakes an older one; other readers are not held up by it. A
// message a reader declines (it filters that kind, or reads nothing) simply does not reach it; a
// refusal drops that message for that reader, never its line. A reader whose queue the system threw
// away (Handed::overflowed) first gets again what it may have lost (KTMIDICatchUp), then what waits
// for it. What finds no place is dropped for that reader and counted; one rate-limited line says how
// many.
//
// send() succeeds when a reader took the message now, or when there is no reader to take it; it
// waits (KTMIDIResult::waiting()) when it waits for every reader that takes it, and is reported
// (reportSentLater) once, when the first of them takes it. It fails when no reader took it and none
// holds it.
//
// Bounded: the first kMaxWaitingReaders readers have lines, made when a reader comes and dropped when
// it goes; a further reader gets only what it takes at once. Nothing is allocated per message.
// Main thread only (send, drain, readers coming and going and the backend's wake-up all run there).

#include "KTLogRateLimiter.h"
#include "KTMIDIOutput.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KTMIDIBufferedOutput : public KTMIDIOutput {
public:
    static constexpr std::size_t kMaxWaitingReaders = 16;

    ~KTMIDIBufferedOutput() override;
    KTMIDIResult send(std::span<const std::uint8_t> message) final;
    // Messages waiting now, for all readers together (what they catch up on included).
    std::size_t waitingCount() const;
    std::size_t readerCount() const { return readers_.size(); }

protected:
    KTMIDIBufferedOutput();

    // The backend's name for one reader (an ALSA port address, ...).
    using ReaderID = std::uint32_t;
    enum class Handed {
        taken,  // the reader took it
        full,  // the reader cannot take it now, but will; what it holds stays
        overflowed,  // as full, and the messages the reader had not read yet are thrown away
        declined,  // the reader does not take this kind of message, or reads none: it never gets it
        refused,  // the system will never take it for this reader
    };
    enum class Progress {
        began,  // a reader began to wait
        moved,  // a drain handed something, and something still waits
        stuck,  // a drain handed nothing
    };

    // One attempt to hand a message to one reader, without waiting.
    virtual Handed hand(ReaderID reader, std::span<const std::uint8_t> message) = 0;
    // Why the last hand() declined or refused, for a log line (made only when one is written).
    virtual QString refusal() const = 0;
    // Something waits: arrange for drainWaiting() once a reader may take messages again.
    virtual void waitForRoom(Progress progress) = 0;
    // How many messages the reader surely takes now; a drain hands it no more. Empty: not known (a
    // drain hands until the reader is full).
    virtual std::optional<std::size_t> room(ReaderID) { return std::nullopt; }
    // Of the messages last handed to a reader whose queue overflowed, how many it may have lost.
    virtual std::size_t lostAtMost(ReaderID reader);
    // A reader's name for the log; only asked when a line is written.
    virtual QString readerName(ReaderID reader) const;
    // Called at the start of each send(): the backend may bring its readers up to date (addReader,
    // removeReader) when it can tell cheaply.
    virtual void followReaders() {}

    // A reader came. canOverflow: the system may throw its queue away, so what it is handed is
    // remembered for a catch-up. A reader that is there already stays as it is.
    void addReader(ReaderID reader, bool canOverflow);
    // A reader went: what waited for it goes with it.
    void removeReader(ReaderID reader);
    bool hasReader(ReaderID reader) const;

    // Hands waiting messages over, each reader's oldest first, until that reader is full again or
    // has nothing left; then waitForRoom() when something still waits. Each message that goes out
    // after send() said it waits is reported (reportSentLater), once.
    void drainWaiting();
    // The system will never take what waits: it is dropped for every reader, with why in the line.
    void dropWaiting(const QString& why);
    bool hasWaiting() const;

private:
    struct Reader;
    Reader* find(ReaderID reader) const;
    // The reader took a message it was sent (not one of its catch-up): remembered for a catch-up.
    void took(Reader& reader, std::span<const std::uint8_t> message);
    void overflow(Reader& reader);
    void logDropped(const QString& why);

    std::vector<std::unique_ptr<Reader>> readers_;
    // Numbers every send(); a waiting message carries its number and whether it is to be reported.
    std::uint64_t sent_ = 0;
    std::uint64_t lastReported_ = 0;
    KTLogRateLimiter dropLimiter_;
};
