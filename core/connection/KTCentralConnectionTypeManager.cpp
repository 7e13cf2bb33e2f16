/*
 * Shared message handling for the transports. Each incoming message is first checked against the
 * hub's accepted-client test and, for kinds that produce MIDI, against a set transmission manager.
 * It is then dispatched: configurations are parsed and stored on the client, change commands and
 * range packets are applied to that configuration's data wrappers, raw MIDI is sent or queued
 * behind pending container changes, and files go to the saver. The first configuration also
 * ensures one process-wide MIDI mapping. On disconnect the client's sequences stop and the
 * transmission manager is told.
 */
#include "KTCentralConnectionTypeManager.h"

#include "KTCentralTransmissionManager.h"
#include "KTEncodedConfiguration.h"
#include "KTEncodedRangeCommand.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTMIDISender.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "KTPeerDictionary.h"
#include "KTRangeContainerChangeQueue.h"
#include "KTRangeContainerMIDIMapping.h"
#include "KTReceivedFileSaver.h"
#include "VXBluetoothMIDICommandPure.h"
#include "VXClient.h"
#include "VXDataPackagerChangeCommandDataWrapper.h"

#include <algorithm>
#include <span>

namespace {

// Wrappers listed by one LOOKUP MISS line; a configuration can hold a thousand.
constexpr qsizetype kMissLineWrappers = 32;

// Prefers the connection name, then the unique identifier, then a fixed label.
QString clientName(const std::shared_ptr<VXClient>& client)
{
    if (!client)
        return QStringLiteral("no client");
    return client->connectionName().value_or(client->uniqueIdentifier().value_or(QStringLiteral("unnamed client")));
}

std::span<const std::uint8_t> bytesOf(QByteArrayView data)
{
    // The span views the same bytes without copying and is valid only while data's buffer lives.
    return {reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<std::size_t>(data.size())};
}

void logLookupMiss(quint64 numericID, const KTEncodedConfiguration* configuration)
{
    static KTLogRateLimiter limiter;
    limiter.write([&](const QString& held) {
        // The list is built only when the limiter lets a line through; with 1000 wrappers, 32 are
        // listed, followed by "...".
        const auto& wrappers = configuration ? configuration->dataWrappers()
                                             : QList<std::shared_ptr<KTMidiAxisDataWrapper>>();
        QString listed;
        for (qsizetype i = 0; i < std::min(wrappers.size(), kMissLineWrappers); ++i)
            listed += QStringLiteral("{numericID=%1 uuid=%2} ").arg(wrappers[i]->numericID()).arg(wrappers[i]->uuid());
        if (wrappers.size() > kMissLineWrappers)
            listed += QStringLiteral("...");
        qCWarning(lcConnection).noquote()
            << QStringLiteral("[KTCentralDiag] LOOKUP MISS - %1 wrappers in client.config: %2").arg(wrappers.size()).arg(listed)
            << QStringLiteral("- no control with numeric ID %1, value skipped%2").arg(numericID).arg(held);
    });
}

void logNoTransmissionManager()
{
    static KTLogRateLimiter limiter;
    limiter.write([](const QString& held) {
        qCWarning(lcConnection).noquote() << QStringLiteral("message dropped: the transport has no transmission manager%1").arg(held);
    });
}

// A raw command (status, data 1, data 2) waiting behind container changes, sent when its turn comes.
void sendWaitingPureCommand(void* midiSender, const std::array<std::uint8_t, 3>& bytes)
{
    // midiSender must point to a KTMIDISender, as passed by didReceivePureMIDIData.
    static_cast<KTMIDISender*>(midiSender)->sendPureCommand(bytes[0], bytes[1], bytes[2]);
}

}  // namespace

std::weak_ptr<KTRangeContainerMIDIMapping>& KTCentralConnectionTypeManager::processMapping()
{
    // A single weak slot per process: managers share the mapping while any of them holds it in
    // mapping_.
    static std::weak_ptr<KTRangeContainerMIDIMapping> mapping;
    return mapping;
}

KTCentralConnectionTypeManager::KTCentralConnectionTypeManager() : fileSaver_(std::make_unique<KTReceivedFileSaver>()) {}

KTCentralConnectionTypeManager::~KTCentralConnectionTypeManager() = default;

bool KTCentralConnectionTypeManager::isAcceptedClient(const std::shared_ptr<VXClient>& client) const
{
    // Without a test installed, no client is accepted.
    return client && acceptedClientTest_ && acceptedClientTest_(client);
}

bool KTCentralConnectionTypeManager::acceptsMessageFromClient(const std::shared_ptr<VXClient>& client, const char* kind,
                                                              bool sendsMIDI) const
{
    // Acceptance is checked first; the transmission manager matters only for kinds that send MIDI,
    // and file records pass false.
    if (!isAcceptedClient(client)) {
        static KTLogRateLimiter limiter;
        limiter.write([&](const QString& held) {
            qCWarning(lcConnection).noquote() << QStringLiteral("dropped a %1 from %2: not an accepted client%3")
                                                     .arg(QLatin1String(kind), clientName(client), held);
        });
        return false;
    }
    if (sendsMIDI && !transmissionManager_) {
        logNoTransmissionManager();
        return false;
    }
    return true;
}

void KTCentralConnectionTypeManager::clientDidDisconnect(const std::shared_ptr<VXClient>& client)
{
    if (!client)
        return;
    // Sequences stop before the transmission manager hears of the disconnect.
    if (const auto& configuration = client->configuration())
        configuration->stopAllSequences();
    if (transmissionManager_)
        transmissionManager_->clientDidDisconnect(client);
}

// --- messages

void KTCentralConnectionTypeManager::didReceiveSyncData(QByteArrayView data, const std::shared_ptr<VXClient>& client)
{
    qCDebug(lcConnection, "[KTCentralDiag] didReceiveSyncData self=%p client=%p", static_cast<void*>(this),
            static_cast<void*>(client.get()));
    if (!acceptsMessageFromClient(client, "configuration"))
        return;
    // Set before parsing, so it stays set even when the configuration turns out unreadable.
    didSyncSceneData_ = true;
    QString reason;
    const auto dictionary = KTEncodedConfiguration::dictionaryFromData(data.toByteArray(), &reason);
    if (!dictionary) {
        static KTLogRateLimiter limiter;
        limiter.write([&](const QString& held) {
            qCWarning(lcConnection).noquote()
                << QStringLiteral("[KTCentralDiag] sync parse error: %1 (configuration of %2 bytes from %3; the previous one stays)%4")
                       .arg(reason)
                       .arg(data.size())
                       .arg(clientName(client), held);
        });
        return;
    }
    qCDebug(lcConnection, "[KTCentralDiag] sync parsed, registering range/axis observers on self=%p",
            static_cast<void*>(this));
    auto configuration = std::make_shared<KTEncodedConfiguration>();
    configuration->initFromDictionary(*dictionary);
    // The new configuration is in place before the old one's sequences are stopped.
    const std::shared_ptr<KTEncodedConfiguration> previous = client->configuration();
    client->setConfiguration(configuration);
    if (previous)
        previous->stopAllSequences();
    qCInfo(lcConnection).noquote() << QStringLiteral("configuration of %1 controls from %2")
                                          .arg(configuration->dataWrappers().size())
                                          .arg(clientName(client));
    // Only the first configuration leads to a new mapping; later calls return early.
    registerValueChangeObserversIfNeeded();
}

void KTCentralConnectionTypeManager::didReceiveChangeData(QByteArrayView data, const std::shared_ptr<VXClient>& client)
{
    if (!acceptsMessageFromClient(client, "change command"))
        return;
    if (data.isEmpty()) {
        static KTLogRateLimiter limiter;
        limiter.write([](const QString& held) {
            qCWarning(lcConnection).noquote() << QStringLiteral("error should not receive nil data") + held;
        });
        return;
    }
    // Counted before parsing, so a change command with unreadable JSON still counts for the
    // client.
    transmissionManager_->didReceiveCommandForClient(client);
    const auto dictionary = KTPeerDictionary::dictionaryFromJSON(data.toByteArray(), "change command");
    if (!dictionary)
        return;
    VXDataPackagerChangeCommandDataWrapper command;
    command.initFromDictionary(*dictionary);
    // With no configuration yet, the command is dropped.
    if (const auto& configuration = client->configuration())
        configuration->processChangeCommand(command);
    else
        qCDebug(lcConnection) << "change command ignored: the client has sent no configuration";
}

void KTCentralConnectionTypeManager::didReceiveRangeData(QByteArrayView data, const std::shared_ptr<VXClient>& client)
{
    qCDebug(lcConnection, "[KTCentralDiag] didReceiveRangeData self=%p client.configuration=%p",
            static_cast<void*>(this), client ? static_cast<void*>(client->configuration().get()) : nullptr);
    if (!acceptsMessageFromClient(client, "range packet"))
        return;
    // Held for the packet: nothing here replaces it, but the wrappers must outlive their calls.
    const std::shared_ptr<KTEncodedConfiguration> configuration = client->configuration();
    const std::span<const std::uint8_t> packet = bytesOf(data);
    qCDebug(lcConnection, "[KTCentralDiag] decoded rangeCommand with %zu rangeValues",
            KTEncodedRangeCommand::wholeValueCount(packet));
    // Each whole value is looked up by numeric ID. Without a configuration every value misses and
    // is only logged.
    const auto status = KTEncodedRangeCommand::forEachRangeValue(packet, [&](const KTEncodedRangeValue& value) {
        const auto wrapper = configuration ? configuration->dataWrapperWithNumericID(value.dataWrapperID) : nullptr;
        qCDebug(lcConnection, "[KTCentralDiag]   rangeValue dwID=%llu axis=%u rangeValue=%f -> dataWrapper=%p",
                static_cast<quint64>(value.dataWrapperID), unsigned(value.axisNumber), value.rangeValue,
                static_cast<void*>(wrapper.get()));
        if (!wrapper) {
            logLookupMiss(value.dataWrapperID, configuration.get());
            return;
        }
        wrapper->setCurrentRangePosition(value.rangeValue, value.axisNumber, true);
    });
    if (status != KTEncodedRangeCommand::DecodeStatus::complete) {
        static KTLogRateLimiter limiter;
        limiter.write([&](const QString& held) {
            qCWarning(lcConnection).noquote()
                << QStringLiteral("range packet of %1 bytes from %2 is cut short; its whole values were applied%3")
                       .arg(data.size())
                       .arg(clientName(client), held);
        });
        // A packet without even a header is not counted for the client. One cut off after some
        // whole values still is, once those values are applied.
        if (status == KTEncodedRangeCommand::DecodeStatus::noHeader)
            return;
    }
    transmissionManager_->didReceiveCommandForClient(client);
}

void KTCentralConnectionTypeManager::didReceivePureMIDIData(QByteArrayView data, const std::shared_ptr<VXClient>& client)
{
    if (!acceptsMessageFromClient(client, "raw MIDI command"))
        return;
    transmissionManager_->didReceiveCommandForClient(client);
    // Container changes of earlier moves may still wait for the main loop (they reach MIDI on a
    // later turn). While any waits, of this client or another (one queue holds the process's
    // changes, and a change does not know its client), the command joins the same line and goes
    // out right after them, so MIDI leaves in the order the client sent it. With none waiting it
    // goes out now.
    KTRangeContainerChangeQueue& changes = KTRangeContainerChangeQueue::defaultQueue();
    // If the bytes do not parse as a command, they are sent as they are, even while changes wait.
    const auto command = VXBluetoothMIDICommandPure::commandWithData(bytesOf(data));
    if (command && changes.hasPending()) {
        // The three bytes are copied into the queued call, so data need not outlive it.
        changes.enqueueCall(&sendWaitingPureCommand, &transmissionManager_->midiSender(), {command->status(), command->data1(), command->data2()});
        return;
    }
    transmissionManager_->sendPureCommandWithData(data);
}

void KTCentralConnectionTypeManager::didReceiveFileRepData(QByteArrayView data, const std::shared_ptr<VXClient>& client)
{
    if (!acceptsMessageFromClient(client, "file", false))
        return;
    fileSaver_->saveFileRecord(data, client.get(), clientName(client));
}

// --- container changes

void KTCentralConnectionTypeManager::registerValueChangeObserversIfNeeded()
{
    // Prefers this manager's own mapping, then the process-wide one; only when both are missing is
    // a new one made.
    if (mapping_)
        return;
    mapping_ = processMapping().lock();
    if (mapping_)
        return;
    if (!transmissionManager_) {
        logNoTransmissionManager();
        return;
    }
    // The mapping sends through the MIDI sender beneath the transmission manager: a value goes on
    // down to the MIDI engine and never comes back up through a transport.
    mapping_ = std::make_shared<KTRangeContainerMIDIMapping>(transmissionManager_->midiSender());
    // Published so managers made later reuse this mapping instead of making their own.
    processMapping() = mapping_;
}

void KTCentralConnectionTypeManager::handleRangeContainerValueDidChange(
    const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
    const std::shared_ptr<KTMidiAxisDataWrapper>& dataWrapper, KTTransmissionManager& transmissionManager,
    const std::optional<QList<double>>& changedPosition)
{
    // A null container is ignored. The span views changedPosition's storage and is valid only for
    // this call.
    if (!rangeContainer)
        return;
    std::optional<std::span<const double>> position;
    if (changedPosition)
        position = std::span<const double>(changedPosition->constData(), static_cast<std::size_t>(changedPosition->size()));
    KTRangeContainerMIDIMapping::handleRangeContainerValueDidChange(*rangeContainer, dataWrapper.get(), transmissionManager,
                                                                    position);
}

// Does nothing here.
void KTCentralConnectionTypeManager::setRangeContainerChangeForAxisData(const std::shared_ptr<KTMidiAxisData>&,
                                                                         const KTEncodedRangeValue&)
{
}

void KTCentralConnectionTypeManager::broadcastRangeContainer(const std::shared_ptr<KTMidiRangeContainer>&,
                                                             const QList<double>&)
{
}

void KTCentralConnectionTypeManager::broadcastRangeContainer(const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
                                                             const KTEncodedRangeValue& rangeValue)
{
    // Wraps the single position into a one-element list.
    broadcastRangeContainer(rangeContainer, QList<double>{rangeValue.rangeValue});
}
