#pragma once
// The framework's MIDI engine: one MIDI client with one virtual source that other programs (a
// synthesizer, a DAW) connect to, and the sends of control change, note, program change and pitch
// bend messages on it. Values out of MIDI range are clamped and a notice is printed on standard
// output (KTLog::standardOutput); so are send failures.
//
// Three modes, each with its own initialiser:
//   minimal     the MIDI client and the virtual source "<product> Output" (what the program runs);
//   clock test  the MIDI client, a virtual destination "<product> Input" and, once a second, a
//               connection to every source of the system; an incoming MIDI clock becomes the
//               transport position, tempo and the registrations' callbacks;
//   full        the source and the destination, the manager's own source read back, every source and
//               destination of one name paired with ours, the network sessions' outputs as the
//               targets of the sends with sendVirtual false, and the incoming clock as above.
//
// The process keeps one current manager in the shared slot; the framework entry fills it at start
// with initSharedMinimalWithConnectionConfiguration(). Main thread only, except the registrations
// and the transport readings, which any thread may use.
//
// Every send returns whether the message went out on at least one target: false when there is no
// MIDI client, no output, or every target refused it, and false too while it waits in an output
// that cannot take it yet (KTMIDIOutput): such a message is told to the sent-later handler when it
// goes out. Callers count only messages that went out, now or later.

#include "KTAudiobusAppData.h"
#include "KTConnectionTypeConfiguration.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIClient.h"
#include "KTMIDIClockParser.h"
#include "KTPeerData.h"
#include "KTSharedSlot.h"
#include "KTTempoChangeObservationContainer.h"
#include "VelmoraCoreMacExport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

class KTMIDIClockRegistrations;
class KTMIDIEntityObserver;
class KTSerialQueue;

// Byte sizes of the packet structures of the platform MIDI services the engine was first written
// for; kept for callers that size buffers by them.
inline constexpr std::int64_t kSizeOfMIDIPacketList = 272;
inline constexpr std::int64_t kSizeOfMIDIPacket = 268;
inline constexpr std::int64_t kSizeOfMIDIPacketListHeader = 4;
inline constexpr std::int64_t kSizeOfMIDIPacketHeader = 10;
inline constexpr std::int64_t kSizeOfMIDIPacketCombinedHeaders = 14;

class VELMORA_EXPORT KTMIDIManager : public QObject {
public:
    // The current manager, or null before the first initShared... call.
    static KTMIDIManager* shared();
    // The slot that holds it, for objects that send through whichever manager is current.
    static KTSharedSlot<KTMIDIManager>& sharedSlot();
    // Replaces (and destroys) the current manager; null empties the slot.
    static void setShared(std::unique_ptr<KTMIDIManager> manager);
    // Builds a minimal-mode manager and makes it the shared one.
    static void initSharedMinimalWithConnectionConfiguration(
        std::shared_ptr<KTConnectionTypeConfiguration> configuration);

    // Builds a clock-test manager and makes it the shared one.
    static void initSharedClockTestWithConnectionConfiguration(
        std::shared_ptr<KTConnectionTypeConfiguration> configuration);
    // Builds a full-mode manager and makes it the shared one.
    static void initSharedWithAudiobusAppData(std::shared_ptr<KTAudiobusAppData> audiobusAppData,
                                              std::shared_ptr<KTConnectionTypeConfiguration> configuration);

    // A manager in minimal mode, after setupMIDIMinimal() has run: the MIDI client named by the
    // configuration's product and one virtual source "<product> Output".
    static std::unique_ptr<KTMIDIManager> initWithMinimalWithConnectionConfiguration(
        std::shared_ptr<KTConnectionTypeConfiguration> configuration);
    // A manager in clock-test mode, after setupMIDIClockTest() has run.
    static std::unique_ptr<KTMIDIManager> initWithClockTestWithConnectionConfiguration(
        std::shared_ptr<KTConnectionTypeConfiguration> configuration);
    // A manager in full mode, after setupMIDI() has run; audiobusAppData is only kept.
    static std::unique_ptr<KTMIDIManager> initWithAudiobusAppData(
        std::shared_ptr<KTAudiobusAppData> audiobusAppData, std::shared_ptr<KTConnectionTypeConfiguration> configuration);

    ~KTMIDIManager() override;

    // Opens the client and publishes the source; run by the minimal initialiser. A client that
    // cannot start is logged (lcMidi) with its cause; an output that cannot be added prints
    // "error <description>" and the manager goes on without it.
    void setupMIDIMinimal();
    // Nothing to tear down: the client and its source live as long as the manager.
    void teardownMIDI();

    // The clock-test set-up: the client ("[ClockTest] manager start error: ..." when it cannot
    // start), the clock parser, the destination "<product> Input" with its unique ID under the user
    // defaults key "input" ("[ClockTest] addInput error: ..."), and a 1.0 s timer that connects
    // every source not yet connected ("[ClockTest] addInputConnection error: ...").
    void setupMIDIClockTest();
    // The full set-up: prints "setupMIDI", switches the network session on for anyone, runs the
    // local-network probe, opens the client, makes the clock parser and the two virtual endpoints;
    // after 0.5 s looks for the manager's own source, and from 1.0 s on, once a second, looks again
    // while it has not found it, connects the own source back to the manager, pairs endpoints by
    // name and scans the network sessions.
    void setupMIDI();
    // The destination "<product> Input" (tag and user-defaults key "input"), then the source
    // "<product> Output" (tag and key "output"); a failure prints "error <description>", and a
    // failed destination leaves the source out too.
    void setupVirtualMIDI();
    // Keeps the first system source named "<product> Output" in midiInputConnection.
    void setInputConnectionToVirtual();
    // Reads midiInputConnection under the tag "inputConnections" unless that connection exists;
    // looks for it first while it is not found (a server that answered the source's opening late
    // lists its port after the first look).
    void updateInputConnection();

    // The sends. sendVirtual true sends on the managed virtual source(s); false on the network
    // outputs, which the minimal mode has none of. Channels are 0 to 15 (0 is MIDI channel 1).
    bool sendWithController(std::uint8_t controller, std::uint8_t value, std::uint8_t channel, bool sendVirtual);
    // A note on followed by its note off; true when both went out.
    bool sendOnOffNote(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, bool sendVirtual);
    // Velocity 0 stays a note on (90+n, note, 0).
    bool sendWithNoteOn(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, bool sendVirtual);
    // Always sent with velocity 0, whatever velocity is given (it is still range-checked).
    bool sendWithNoteOff(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, bool sendVirtual);
    bool sendWithProgramChange(std::uint8_t program, std::uint8_t channel, bool sendVirtual);
    // value is 14 bits (0 to 16383) carried in 16.
    bool sendWithPitchBend(std::uint16_t value, std::uint8_t channel, bool sendVirtual);
    // Sends nothing: always false.
    bool sendWithPureMIDIWithStatus(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, bool sendVirtual);

    // Audiobus does not exist on Linux: these do nothing.
    void sendToAudiobusWithPureMIDIWithStatus(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void sendToAudiobusWithPureMIDIWithStatus(std::uint8_t status, std::uint8_t data1);

    // Called on the main thread for each message that waited in an output and has now gone out
    // (once, whatever number of outputs it went out on); empty: nobody is told.
    using SentLaterHandler = std::function<void(std::span<const std::uint8_t> message)>;
    void setSentLaterHandler(SentLaterHandler handler) { sentLaterHandler_ = std::move(handler); }
    bool hasSentLaterHandler() const { return static_cast<bool>(sentLaterHandler_); }

    // The port layer's client; null only when a caller removed it.
    KTMIDIClient* midiManager() const { return midiManager_.get(); }
    void setMidiManager(std::unique_ptr<KTMIDIClient> client) { midiManager_ = std::move(client); }
    std::shared_ptr<KTConnectionTypeConfiguration> connectionConfiguration() const { return connectionConfiguration_; }
    void setConnectionConfiguration(std::shared_ptr<KTConnectionTypeConfiguration> configuration)
    {
        connectionConfiguration_ = std::move(configuration);
    }
    std::shared_ptr<KTAudiobusAppData> audiobusAppData() const { return audiobusAppData_; }
    void setAudiobusAppData(std::shared_ptr<KTAudiobusAppData> data) { audiobusAppData_ = std::move(data); }

    // Transport state fed by an incoming MIDI clock; stored so that a reader on another thread
    // sees whole values.
    double position() const { return position_.load(std::memory_order_relaxed); }
    void setPosition(double position) { position_.store(position, std::memory_order_relaxed); }
    std::int32_t bar() const { return bar_.load(std::memory_order_relaxed); }
    void setBar(std::int32_t bar) { bar_.store(bar, std::memory_order_relaxed); }
    std::int32_t beat() const { return beat_.load(std::memory_order_relaxed); }
    void setBeat(std::int32_t beat) { beat_.store(beat, std::memory_order_relaxed); }
    std::int32_t beatDivision() const { return beatDivision_.load(std::memory_order_relaxed); }
    void setBeatDivision(std::int32_t division) { beatDivision_.store(division, std::memory_order_relaxed); }
    bool isTempoStarted() const { return isTempoStarted_.load(std::memory_order_relaxed); }
    void setIsTempoStarted(bool started) { isTempoStarted_.store(started, std::memory_order_relaxed); }
    double tempo() const { return tempo_.load(std::memory_order_relaxed); }
    void setTempo(double tempo) { tempo_.store(tempo, std::memory_order_relaxed); }
    std::uint64_t debugTotalMIDIEventsReceived() const { return debugTotalMIDIEventsReceived_.load(std::memory_order_relaxed); }
    void setDebugTotalMIDIEventsReceived(std::uint64_t total)
    {
        debugTotalMIDIEventsReceived_.store(total, std::memory_order_relaxed);
    }
    double debugLastEventTimestamp() const { return debugLastEventTimestamp_.load(std::memory_order_relaxed); }
    void setDebugLastEventTimestamp(double timestamp) { debugLastEventTimestamp_.store(timestamp, std::memory_order_relaxed); }

    // Registrations for an incoming MIDI clock (received in the clock-test and full modes only; in
    // the minimal mode no callback is ever called). The registrar is held weakly: once it is gone
    // its registration is dropped. One registration per registrar; callable from any thread.
    //
    // The callbacks are called on the engine's MIDI receive thread, which is the main thread: every
    // MIDI input hands its messages there in arrival order, stamped with their arrival time. They
    // are called outside the engine's locks, so a callback may register or remove registrations;
    // it must not release the manager itself. They must return quickly: the next clock tick waits
    // behind them.
    //
    // Clock ticks: QNBlock is called on every timing clock message with the running tick total.
    // When the registrar already has a registration with a tick callback, nothing changes;
    // registering for ticks after tempo changes adds the tick callback to that registration.
    void registerForQNChanges(const std::shared_ptr<void>& registrar,
                              KTTempoChangeObservationContainer::QuantiomChangeBlock QNBlock);
    // Tempo and position: tempoBlock is called with the tempo rounded to one decimal whenever it
    // differs from the last one delivered; positionChangeBlock on every sixteenth note (6 ticks)
    // whose bar, beat and sixteenth differ from the last ones delivered. startStopBlock is kept and
    // never called. Registering again replaces all three (an empty one clears its slot) and keeps
    // the tick callback.
    void registerForTempoChanges(const std::shared_ptr<void>& registrar,
                                 KTTempoChangeObservationContainer::StartStopBlock startStopBlock,
                                 KTTempoChangeObservationContainer::PositionChangeBlock positionChangeBlock,
                                 KTTempoChangeObservationContainer::TempoChangeBlock tempoBlock);
    // Drops the registrar's registration, tick callback included; nothing when it has none.
    void removeRegistrationForTempoChanges(const std::shared_ptr<void>& registrar);
    // The registrations now held, in registration order.
    QList<std::shared_ptr<KTTempoChangeObservationContainer>> midiTimeObservers() const;

    // Where the clock parser's events land, on the MIDI receive thread (the main thread): updates
    // the transport fields and calls the registrations. Also the way in for a clock decoded
    // elsewhere, called on the main thread.
    void handleClockEvent(const KTMIDIClockParser::Event& event);

    // The manager's own source as the system lists it, once setInputConnectionToVirtual found it.
    std::optional<KTMIDIEndpoint> midiInputConnection() const { return midiInputConnection_; }
    // Never set.
    std::shared_ptr<KTMIDIEntityObserver> connectionObserver() const { return connectionObserver_; }
    // The system's entities that carry a network session, as of the last scan.
    QList<KTMIDIEntity> networkConnections() const { return networkConnections_; }
    // The targets of the sends with sendVirtual false: output connections that reach a network
    // session. Only grows.
    QList<std::shared_ptr<KTMIDIOutput>> networkOutputs() const { return networkOutputs_; }
    // The incoming clock's parser (clock-test and full modes); null in the minimal mode.
    KTMIDIClockParser* clockParser() const { return clockParser_.get(); }

    // The properties of an entity: nothing when they cannot be read ("error getting properties
    // <status>") or are not a dictionary.
    std::optional<QVariantMap> getProperties(const KTMIDIEntity& entity) const;
    // The entity's network session, or nothing when it carries none.
    std::optional<KTPeerData> getPeerData(const KTMIDIEntity& entity) const;

    // Switches kept for callers; nothing reads them.
    bool sendVirtualMIDI() const { return sendVirtualMIDI_; }
    void setSendVirtualMIDI(bool send) { sendVirtualMIDI_ = send; }
    bool isSendingVirtualMIDI() const { return isSendingVirtualMIDI_; }
    void setIsSendingVirtualMIDI(bool sending) { isSendingVirtualMIDI_ = sending; }

    static constexpr const char* kInputName = "Velmora MIDI In";
    static constexpr const char* kInputConnectionTag = "inputConnections";
    static constexpr const char* kInputTag = "input";
    // Tag of the virtual source and the user-defaults key of its unique ID.
    static constexpr const char* kOutputTag = "output";

private:
    KTMIDIManager(std::shared_ptr<KTAudiobusAppData> audiobusAppData,
                  std::shared_ptr<KTConnectionTypeConfiguration> configuration);

    static std::uint8_t clamp7(std::uint8_t value, const char* label);
    static std::uint8_t clampChannel(std::uint8_t channel);
    // Sends message on the route sendVirtual picks; prints "<failurePrefix><description>" for a
    // target that refuses it (at most one such line a second, which counts the others: a MIDI
    // system that is gone refuses every move), and the control-change diagnostic line when asked
    // and its logging category (lcMidiMessages) is on.
    bool deliver(std::span<const std::uint8_t> message, bool sendVirtual, const char* failurePrefix,
                 bool controlChangeDiagnostic);
    // The diagnostic line of a control change sent to the managed output kept under tag: its bytes
    // never change for one output, so they are made once.
    QByteArrayView controlChangeDiagnosticLine(const QString& tag);
    // Made when first asked for; nothing gives it work, so no thread runs for it.
    KTSerialQueue& midiOpeationQueue();

    // Opens the port layer's client for a mode other than the minimal one.
    std::unique_ptr<KTMIDIClient> makeMIDIClient(bool reportStartFailure);
    // A parser whose events go to handleClockEvent.
    void makeClockParser();
    // What every input of the clock-test and full modes hands its messages to.
    KTMIDIReceiver eventsReceiver();
    // Counts the received messages (events and those not handed on) and feeds the clock parser
    // with the events.
    void handleReceivedEvents(std::span<const KTMIDIEvent> events, std::uint64_t received);
    // The once-a-second steps of the clock-test and full modes.
    void connectClockSources();
    void connectEndpointsByName();
    void scanNetworkSessions();
    // A repeating timer of the manager, first firing one interval from now.
    void repeatEverySecond(void (KTMIDIManager::*step)());

    std::unique_ptr<KTMIDIClient> midiManager_;
    SentLaterHandler sentLaterHandler_;
    KTLogRateLimiter sendFailureLimiter_;
    struct DiagnosticLine {
        QString tag;
        QByteArray line;
    };
    QList<DiagnosticLine> controlChangeDiagnosticLines_;
    std::optional<KTMIDIEndpoint> midiInputConnection_;
    std::shared_ptr<KTMIDIEntityObserver> connectionObserver_;
    std::shared_ptr<KTConnectionTypeConfiguration> connectionConfiguration_;
    QList<KTMIDIEntity> networkConnections_;
    // Written by the network scan and read by the sends, both on the main thread.
    QList<std::shared_ptr<KTMIDIOutput>> networkOutputs_;
    QList<std::shared_ptr<KTMIDIOutput>> nonNetworkOutputs_;
    std::unique_ptr<KTSerialQueue> midiOpeationQueue_;
    QUuid wirelessMIDIUUID_ = QUuid::createUuid();
    std::shared_ptr<KTAudiobusAppData> audiobusAppData_;
    std::optional<bool> prevIsTempoStarted_;
    std::atomic<double> position_{0};
    std::atomic<std::int32_t> bar_{0};
    std::atomic<std::int32_t> beat_{0};
    std::atomic<std::int32_t> beatDivision_{0};
    std::atomic<bool> isTempoStarted_{false};
    std::optional<double> prevTempoSent_ = 0.0;
    std::atomic<double> tempo_{0};
    std::optional<std::array<std::int32_t, 3>> prevPositionSent_;
    // The clock registrations (KTMIDIClockRegistrations): from any thread, passes on the receive thread.
    std::unique_ptr<KTMIDIClockRegistrations> clockRegistrations_;
    std::unique_ptr<KTMIDIClockParser> clockParser_;
    std::atomic<std::uint64_t> debugTotalMIDIEventsReceived_{0};
    std::atomic<double> debugLastEventTimestamp_{0};
    bool sendVirtualMIDI_ = false;
    bool isSendingVirtualMIDI_ = false;
};
