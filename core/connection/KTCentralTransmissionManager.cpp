#include "KTCentralTransmissionManager.h"

#include "KTCentralThroughputMeter.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIManager.h"
#include "KTMIDISender.h"
#include "KTNotificationQueue.h"
#include "VXBluetoothMIDICommandPure.h"
#include "VXClient.h"
#include "VXMIDIControllerSignal.h"

#include <QTimer>

namespace {

QString notificationName(const char* name)
{
    return QString::fromLatin1(name);
}

}  // namespace

struct KTCentralTransmissionManager::ClientTimer {
    ClientTimer() : timer(new QTimer) {}
    // The entry may go from inside its timer's timeout: the timer leaves on a later turn.
    ~ClientTimer()
    {
        timer->stop();
        timer->disconnect();
        timer->deleteLater();
    }
    ClientTimer(const ClientTimer&) = delete;
    ClientTimer& operator=(const ClientTimer&) = delete;

    std::shared_ptr<VXClient> client;
    QVariantMap userInfo;
    QTimer* timer;
    // The indicator runs until this time; commands move it on without touching the timer, which
    // re-arms itself for the rest when it fires early.
    std::chrono::steady_clock::time_point deadline;
};

KTCentralTransmissionManager* KTCentralTransmissionManager::sharedInstance()
{
    static KTSharedSlot<KTCentralTransmissionManager> slot;
    return slot.getOrMake([] {
        return std::make_unique<KTCentralTransmissionManager>(KTMIDIManager::sharedSlot(), *KTCentralThroughputMeter::shared());
    });
}

KTCentralTransmissionManager::KTCentralTransmissionManager(KTSharedSlot<KTMIDIManager>& midiManager,
                                                           KTCentralThroughputMeter& meter)
    : midiSender_(std::make_unique<KTMIDISender>(midiManager, meter))
{
}

KTCentralTransmissionManager::~KTCentralTransmissionManager() = default;

void KTCentralTransmissionManager::broadcastController(quint64 controller, quint64 value, quint64 channel)
{
    midiSender_->broadcastController(controller, value, channel);
}

void KTCentralTransmissionManager::broadcastNote(quint64 note, quint64 velocity, quint64 channel)
{
    midiSender_->broadcastNote(note, velocity, channel);
}

void KTCentralTransmissionManager::broadcastProgramChange(quint64 program, quint64 channel)
{
    midiSender_->broadcastProgramChange(program, channel);
}

void KTCentralTransmissionManager::broadcastPitchBendWithChannel(quint64 channel, quint64 lsb, quint64 msb)
{
    midiSender_->broadcastPitchBendWithChannel(channel, lsb, msb);
}

void KTCentralTransmissionManager::sendSignal(const VXMIDIControllerSignal& signal)
{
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
    midiSender_->sendPureCommand(status, data1, data2);
}

void KTCentralTransmissionManager::didReceiveCommandForClient(const std::shared_ptr<VXClient>& client)
{
    toggleTransmittionForClient(client);
}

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
        QObject::connect(entry->timer, &QTimer::timeout, entry->timer, [this, key] { clientTimerDidFire(key); });
        it = timers_.emplace(key, std::move(entry)).first;
    }
    ClientTimer& entry = *it->second;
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
        entry.timer->start(std::chrono::ceil<std::chrono::milliseconds>(remaining));
        return;
    }
    static const QString name = notificationName(KTCentralTransmissionManagerStoppedTransmitting);
    KTNotificationQueue::defaultQueue().enqueue(name, key, entry.userInfo);
    timers_.erase(it);
}

void KTCentralTransmissionManager::clientDidDisconnect(const std::shared_ptr<VXClient>& client)
{
    if (!client)
        return;
    const auto it = timers_.find(client.get());
    if (it == timers_.end())
        return;
    static const QString name = notificationName(KTCentralTransmissionManagerStoppedTransmitting);
    KTNotificationQueue::defaultQueue().enqueue(name, client.get(), it->second->userInfo);
    timers_.erase(it);
}
