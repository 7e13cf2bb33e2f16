#pragma once
// Sends the MIDI that clients cause: the messages of their range containers and their raw MIDI
// commands go to the shared KTMIDIManager's virtual source, and each one that went out is counted
// by the throughput meter. It also keeps, for each client, a 0.1 s indicator that tells the window
// which clients are transmitting:
//
//   "KTCentralTransmissionManagerIsTransmitting"       after each command of a client
//   "KTCentralTransmissionManagerStoppedTransmitting"  0.1 s after its last command, or when the
//                                                      client is gone
//
// Both are enqueued on the default notification queue with the client as the sender and user info
// "client" (std::shared_ptr<VXClient>), so coalescing joins repeats of one client and never loses
// another client's notification. Every client that began gets its own stop.
//
// One per process (sharedInstance()), never destroyed. The MIDI itself goes through its MIDI sender
// (below the connections, beside the MIDI engine), which sends through whichever MIDI manager the
// MIDI manager's slot holds at the time and counts in the meter it was given. Main thread only.

#include "KTSharedSlot.h"
#include "KTTransmissionManager.h"
#include "VelmoraCoreMacExport.h"

#include <QByteArrayView>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>

class KTCentralThroughputMeter;
class KTMIDIManager;
class KTMIDISender;
class QTimer;
class VXClient;
class VXMIDIControllerSignal;

inline constexpr char KTCentralTransmissionManagerIsTransmitting[] = "KTCentralTransmissionManagerIsTransmitting";
inline constexpr char KTCentralTransmissionManagerStoppedTransmitting[] =
    "KTCentralTransmissionManagerStoppedTransmitting";

class VELMORA_EXPORT KTCentralTransmissionManager : public KTTransmissionManager {
public:
    // How long a client counts as transmitting after its last command.
    static constexpr std::chrono::milliseconds kTransmittingInterval{100};

    static KTCentralTransmissionManager* sharedInstance();

    KTCentralTransmissionManager(KTSharedSlot<KTMIDIManager>& midiManager, KTCentralThroughputMeter& meter);
    ~KTCentralTransmissionManager() override;

    KTCentralTransmissionManager(const KTCentralTransmissionManager&) = delete;
    KTCentralTransmissionManager& operator=(const KTCentralTransmissionManager&) = delete;

    // The sends, by the MIDI sender (KTMIDISender): each number is brought into the MIDI manager's
    // argument range by saturation (a controller value of 300 reaches it as 255 and goes out clamped
    // to 127; it is never cut to its low bits), and the MIDI manager clamps to MIDI range with its
    // notice. The meter counts a message only when it went out, with the numbers as given here.
    void broadcastController(quint64 controller, quint64 value, quint64 channel) override;
    void broadcastNote(quint64 note, quint64 velocity, quint64 channel) override;
    void broadcastProgramChange(quint64 program, quint64 channel) override;
    void broadcastPitchBendWithChannel(quint64 channel, quint64 lsb, quint64 msb) override;

    // A MIDI target's message by its type: 0 a control change (controller, value, channel), 1 a
    // note on (controller as the note, value as the velocity); other types send nothing.
    void sendSignal(const VXMIDIControllerSignal& signal);

    // A raw MIDI command as it travels (VXBluetoothMIDICommandPure); a payload shorter than three
    // bytes is dropped with a rate-limited line.
    void sendPureCommandWithData(QByteArrayView data);
    // By the status byte's high nibble: 0x8 note off, 0x9 note on, 0xB control change, 0xC program
    // change (data 2 unused), 0xE pitch bend (data 1 LSB, data 2 MSB); the low nibble is the
    // channel. Any other status sends nothing.
    void sendPureCommand(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

    // What the sends above go through; the container mapping sends through it directly.
    KTMIDISender& midiSender() const { return *midiSender_; }

    // A command (change, range or raw MIDI) of the client arrived: restarts its indicator. A null
    // client has no indicator.
    void didReceiveCommandForClient(const std::shared_ptr<VXClient>& client);
    void toggleTransmittionForClient(const std::shared_ptr<VXClient>& client);
    // The client is gone: its indicator stops now (with its stopped notification, when it was
    // transmitting) and its timer is dropped.
    void clientDidDisconnect(const std::shared_ptr<VXClient>& client);
    // Clients whose indicator runs.
    std::size_t timerCount() const { return timers_.size(); }

    // Kept for callers; nothing sets or reads them.
    bool isMIDITransmitting() const { return isMIDITransmitting_; }
    void setIsMIDITransmitting(bool transmitting) { isMIDITransmitting_ = transmitting; }
    bool isBluetoothTransmitting() const { return isBluetoothTransmitting_; }
    void setIsBluetoothTransmitting(bool transmitting) { isBluetoothTransmitting_ = transmitting; }
    // Do nothing.
    void toggleMIDITransmittion() {}
    void setMIDIOffTransmitting() {}

private:
    struct ClientTimer;

    void clientTimerDidFire(const VXClient* key);

    // Keyed by the client record's identity; the entry holds the record.
    std::unordered_map<const VXClient*, std::unique_ptr<ClientTimer>> timers_;
    std::unique_ptr<KTMIDISender> midiSender_;
    bool isMIDITransmitting_ = false;
    bool isBluetoothTransmitting_ = false;
};
