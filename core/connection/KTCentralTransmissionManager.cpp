/*
 * Turns MIDI requests from connected clients into sends on the shared MIDI manager and tracks
 * which clients are transmitting. Each broadcast clamps its values to what the manager takes and
 * records the request in the throughput meter only when the manager reports that it went out;
 * messages the manager sends later are recorded through a handler installed on first use. Each
 * client that sends a command gets an entry holding a single-shot timer and a deadline. Every
 * command pushes the deadline forward and posts an "is transmitting" notification; when the
 * deadline passes, or the client disconnects, a "stopped transmitting" notification is posted and
 * the entry is erased.
 */
#include "KTCentralTransmissionManager.h"

#include "KTCentralThroughputMeter.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIManager.h"
#include "KTNotificationQueue.h"
#include "VXBluetoothMIDICommandPure.h"
#include "VXClient.h"
#include "VXMIDIControllerSignal.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::uint8_t kStatusNoteOff = 0x8;
constexpr std::uint8_t kStatusNoteOn = 0x9;
constexpr std::uint8_t kStatusControlChange = 0xB;
constexpr std::uint8_t kStatusProgramChange = 0xC;
constexpr std::uint8_t kStatusPitchBend = 0xE;

// The MIDI manager takes bytes (and 16 bits for a bend); a larger number must reach it as the
// largest it can take, so that its range check clamps it, never as its low bits.
std::uint8_t saturated8(quint64 value)
{
    // For example 300 becomes 255, and 200 stays 200.
    return static_cast<std::uint8_t>(std::min<quint64>(value, std::numeric_limits<std::uint8_t>::max()));
}

std::uint16_t saturated16(quint64 value)
{
    return static_cast<std::uint16_t>(std::min<quint64>(value, std::numeric_limits<std::uint16_t>::max()));
}

// lsb + 128 × msb without overflow for any inputs.
quint64 bendValue(quint64 lsb, quint64 msb)
{
    constexpr quint64 kLimit = std::numeric_limits<std::uint16_t>::max();
    // Centre bend: lsb 0, msb 64 gives 0 + 128 × 64 = 8192. With both inputs at the 65535 cap the
    // result is 8,454,015, far inside 64 bits.
    return std::min(lsb, kLimit) + 128 * std::min(msb, kLimit);
}

// A message that waited in a MIDI output and went out later, counted as the sends count it.
void recordSentLater(KTCentralThroughputMeter& meter, std::span<const std::uint8_t> message)
{
    // A single status byte carries no data, so it is not counted.
    if (message.size() < 2)
        return;
    const std::uint8_t channel = message[0] & 0x0F;
    // A two-byte message gets 0 as its second data byte; for example program change C3 05 records
    // program 5 on channel 3.
    const std::uint8_t second = message.size() > 2 ? message[2] : 0;
    switch (message[0] >> 4) {
    case kStatusNoteOff:
    case kStatusNoteOn:
        // For example 90 3C 64 records note 60, velocity 100, channel 0 as a note-on, and 80 3C 00
        // records the same note as a note-off.
        meter.recordNote(message[1], second, channel, (message[0] >> 4) == kStatusNoteOn);
        return;
    case kStatusControlChange:
        meter.recordController(message[1], second, channel);
        return;
    case kStatusProgramChange:
        meter.recordProgramChange(message[1], channel);
        return;
    case kStatusPitchBend:
        meter.recordPitchBend(bendValue(message[1], second), channel);
        return;
    default:
        return;
    }
}

QString notificationName(const char* name)
{
    return QString::fromLatin1(name);
}

}  // namespace

// One entry per transmitting client. It owns its timer through a raw pointer, so the destructor is
// the only place the timer is released.
struct KTCentralTransmissionManager::ClientTimer {
    ClientTimer() : timer(new QTimer) {}
    // The entry may go from inside its timer's timeout: the timer leaves on a later turn.
    ~ClientTimer()
    {
        timer->stop();
        // Disconnecting stops a timeout that is already queued from calling clientTimerDidFire()
        // after the entry is gone.
        timer->disconnect();
        timer->deleteLater();
    }
    ClientTimer(const ClientTimer&) = delete;
    ClientTimer& operator=(const ClientTimer&) = delete;

    // Holding the client keeps it alive while the entry exists, so the raw pointer used as the map
    // key cannot be reused by another client in the meantime.
    std::shared_ptr<VXClient> client;
    // Built once per entry and passed with every notification for this client, so observers can
    // find the client under "client".
    QVariantMap userInfo;
    QTimer* timer;
    // The indicator runs until this time; commands move it on without touching the timer, which
    // re-arms itself for the rest when it fires early.
    std::chrono::steady_clock::time_point deadline;
};

KTCentralTransmissionManager* KTCentralTransmissionManager::sharedInstance()
{
    // Made on first call with the shared MIDI manager slot and the shared throughput meter; that
    // meter is dereferenced here, so it must already exist.
    static KTSharedSlot<KTCentralTransmissionManager> slot;
    return slot.getOrMake([] {
        return std::make_unique<KTCentralTransmissionManager>(KTMIDIManager::sharedSlot(), *KTCentralThroughputMeter::shared());
    });
}

// Keeps the slot rather than a manager, so each send uses whichever engine the slot holds at that
// moment.
KTCentralTransmissionManager::KTCentralTransmissionManager(KTSharedSlot<KTMIDIManager>& midiManager,
                                                           KTCentralThroughputMeter& meter)
    : midiManagerSlot_(midiManager), meter_(meter)
{
}

KTCentralTransmissionManager::~KTCentralTransmissionManager() = default;

KTMIDIManager* KTCentralTransmissionManager::midiManager() const
{
    // Before the framework is started every send is dropped.
    KTMIDIManager* manager = midiManagerSlot_.get();
    if (!manager) {
        static KTLogRateLimiter limiter;
        if (limiter.allow())
            qCWarning(lcMidi) << "MIDI dropped: the MIDI engine is not started";
        return nullptr;
    }
    // Messages that wait in an output are counted when they go out. Set on whichever engine is
    // current, once.
    if (!manager->hasSentLaterHandler())
        manager->setSentLaterHandler([&meter = meter_](std::span<const std::uint8_t> message) { recordSentLater(meter, message); });
    return manager;
}

void KTCentralTransmissionManager::broadcastController(quint64 controller, quint64 value, quint64 channel)
{
    qCDebug(lcConnection, "[KTCentralTxDiag] broadcastController cc=%llu val=%llu ch=%llu midiMgrShared=%p",
            controller, value, channel, static_cast<void*>(midiManagerSlot_.get()));
    KTMIDIManager* manager = midiManager();
    // The meter gets the values as requested, not as clamped: broadcastController(300, 64, 2)
    // sends 255 but records 300.
    if (manager && manager->sendWithController(saturated8(controller), saturated8(value), saturated8(channel), true))
        meter_.recordController(controller, value, channel);
}

void KTCentralTransmissionManager::broadcastNote(quint64 note, quint64 velocity, quint64 channel)
{
    qCDebug(lcConnection, "[KTCentralTxDiag] broadcastNote note=%llu vel=%llu ch=%llu midiMgrShared=%p", note,
            velocity, channel, static_cast<void*>(midiManagerSlot_.get()));
    KTMIDIManager* manager = midiManager();
    // Always a note-on; note-offs only go out through sendPureCommand().
    if (manager && manager->sendWithNoteOn(saturated8(note), saturated8(velocity), saturated8(channel), true))
        meter_.recordNote(note, velocity, channel, true);
}

void KTCentralTransmissionManager::broadcastProgramChange(quint64 program, quint64 channel)
{
    qCDebug(lcConnection, "[KTCentralTxDiag] broadcastProgramChange pc=%llu ch=%llu", program, channel);
    KTMIDIManager* manager = midiManager();
    if (manager && manager->sendWithProgramChange(saturated8(program), saturated8(channel), true))
        meter_.recordProgramChange(program, channel);
}

void KTCentralTransmissionManager::broadcastPitchBendWithChannel(quint64 channel, quint64 lsb, quint64 msb)
{
    qCDebug(lcConnection, "[KTCentralTxDiag] broadcastPitchBend ch=%llu lsb=%llu msb=%llu", channel, lsb, msb);
    const quint64 bend = bendValue(lsb, msb);
    KTMIDIManager* manager = midiManager();
    // The bend is computed before the manager is looked up, so the value the meter records is the
    // same capped sum that was offered for sending.
    if (manager && manager->sendWithPitchBend(saturated16(bend), saturated8(channel), true))
        meter_.recordPitchBend(bend, channel);
}

void KTCentralTransmissionManager::sendSignal(const VXMIDIControllerSignal& signal)
{
    // Only control-change and note signals are sent; every other signal type is ignored. For a
    // note the signal's controller number is the note number and its value is the velocity.
    switch (signal.type()) {
    case VXMIDIControllerSignal::SignalTypeControlChange:
        broadcastController(signal.controllerNumber(), signal.value(), signal.channelNumber());
        return;
    case VXMIDIControllerSignal::SignalTypeNote:
        broadcastNote(signal.controllerNumber(), signal.value(), signal.channelNumber());
        return;
    default:
        return;
    }
}

void KTCentralTransmissionManager::sendPureCommandWithData(QByteArrayView data)
{
    const auto command = VXBluetoothMIDICommandPure::commandWithData(data);
    if (!command) {
        static KTLogRateLimiter limiter;
        // The limiter fills held with the number of warnings it suppressed since the last one it
        // let through.
        quint64 held = 0;
        if (limiter.allow(&held))
            qCWarning(lcConnection) << "dropped a raw MIDI command of" << data.size() << "bytes; it takes 3"
                                    << "(" << held << "more not logged)";
        return;
    }
    sendPureCommand(command->status(), command->data1(), command->data2());
}

void KTCentralTransmissionManager::sendPureCommand(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    // The high nibble picks the message and the low nibble is the channel; for example 0x93 is a
    // note-on on channel 3.
    const std::uint8_t channel = status & 0x0F;
    switch (status >> 4) {
    case kStatusNoteOff:
    // Notes go to the manager directly rather than through broadcastNote(), so a note-off is sent
    // as a note-off and the meter learns which of the two it was.
    case kStatusNoteOn: {
        const bool isNoteOn = (status >> 4) == kStatusNoteOn;
        KTMIDIManager* manager = midiManager();
        if (!manager)
            return;
        const bool wentOut = isNoteOn ? manager->sendWithNoteOn(data1, data2, channel, true)
                                      : manager->sendWithNoteOff(data1, data2, channel, true);
        if (wentOut)
            meter_.recordNote(data1, data2, channel, isNoteOn);
        return;
    }
    case kStatusControlChange:
        broadcastController(data1, data2, channel);
        return;
    case kStatusProgramChange:
        broadcastProgramChange(data1, channel);
        return;
    case kStatusPitchBend:
        broadcastPitchBendWithChannel(channel, data1, data2);
        return;
    // Polyphonic and channel pressure, and system messages such as 0xF0, are dropped with only a
    // debug line.
    default:
        qCDebug(lcConnection, "raw MIDI status 0x%02x is not sent", status);
        return;
    }
}

void KTCentralTransmissionManager::didReceiveCommandForClient(const std::shared_ptr<VXClient>& client)
{
    toggleTransmittionForClient(client);
}

// Every call re-posts the "is transmitting" notification, even for a client that is already
// transmitting.
void KTCentralTransmissionManager::toggleTransmittionForClient(const std::shared_ptr<VXClient>& client)
{
    if (!client)
        return;
    auto it = timers_.find(client.get());
    if (it == timers_.end()) {
        auto entry = std::make_unique<ClientTimer>();
        entry->client = client;
        entry->userInfo.insert(QStringLiteral("client"), QVariant::fromValue(client));
        entry->timer->setSingleShot(true);
        entry->timer->setTimerType(Qt::PreciseTimer);
        const VXClient* key = client.get();
        // The timer is the connection's context, so deleting it cuts the connection; the lambda
        // captures the raw key and looks the entry up again, because the entry may be gone by the
        // time the timer fires.
        QObject::connect(entry->timer, &QTimer::timeout, entry->timer, [this, key] { clientTimerDidFire(key); });
        it = timers_.emplace(key, std::move(entry)).first;
    }
    ClientTimer& entry = *it->second;
    // Pushing the deadline forward while leaving a running timer alone means a burst of commands
    // costs no timer restarts. For an interval T with commands at 0 and T/2, the timer fires at T,
    // finds T/2 left and re-arms, then stops at 1.5 T.
    entry.deadline = std::chrono::steady_clock::now() + kTransmittingInterval;
    if (!entry.timer->isActive())
        entry.timer->start(kTransmittingInterval);
    static const QString name = notificationName(KTCentralTransmissionManagerIsTransmitting);
    KTNotificationQueue::defaultQueue().enqueue(name, client.get(), entry.userInfo);
}

void KTCentralTransmissionManager::clientTimerDidFire(const VXClient* key)
{
    const auto it = timers_.find(key);
    if (it == timers_.end())
        return;
    ClientTimer& entry = *it->second;
    const auto remaining = entry.deadline - std::chrono::steady_clock::now();
    if (remaining > std::chrono::milliseconds(0)) {
        // Rounding up keeps a remainder below a millisecond from re-arming at 0 ms and firing
        // early again; 0.4 ms re-arms for 1 ms.
        entry.timer->start(std::chrono::ceil<std::chrono::milliseconds>(remaining));
        return;
    }
    static const QString name = notificationName(KTCentralTransmissionManagerStoppedTransmitting);
    // The notification is queued before the erase, because the erase destroys the entry whose
    // userInfo it reads.
    KTNotificationQueue::defaultQueue().enqueue(name, key, entry.userInfo);
    timers_.erase(it);
}

void KTCentralTransmissionManager::clientDidDisconnect(const std::shared_ptr<VXClient>& client)
{
    if (!client)
        return;
    // A client with no running indicator gets no "stopped" notification.
    const auto it = timers_.find(client.get());
    if (it == timers_.end())
        return;
    static const QString name = notificationName(KTCentralTransmissionManagerStoppedTransmitting);
    KTNotificationQueue::defaultQueue().enqueue(name, client.get(), it->second->userInfo);
    timers_.erase(it);
}
