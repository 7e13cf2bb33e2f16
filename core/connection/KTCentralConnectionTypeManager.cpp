#include "KTCentralConnectionTypeManager.h"

#include "KTAlertPresenter.h"
#include "KTCentralTransmissionManager.h"
#include "KTDispatch.h"
#include "KTEncodedConfiguration.h"
#include "KTEncodedRangeCommand.h"
#include "KTFileRepresentation.h"
#include "KTFileSaveChooser.h"
#include "KTInputLimits.h"
#include "KTLocalizedString.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTMidiAxisData.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "KTNotificationCenter.h"
#include "KTPeerDictionary.h"
#include "KTSerialQueue.h"
#include "VXClient.h"
#include "VXDataPackagerChangeCommandDataWrapper.h"
#include "ZipUtils.h"

#include <QSaveFile>

#include <algorithm>
#include <span>

namespace {

// Raw MIDI commands waiting behind change notifications (main thread only).
int gDeferredPureCommands = 0;

// The most pitch bend a container can send (14 bits).
constexpr quint64 kMaxPitchBend = 16383;
// Wrappers listed by one LOOKUP MISS line; a configuration can hold a thousand.
constexpr qsizetype kMissLineWrappers = 32;
// Broadcast policy of a data wrapper that sends every value, repeated or not.
constexpr qint64 kBroadcastPolicySendAlways = 2;

const QString kFileName = QStringLiteral("received-file");

// Writes a line a peer can cause over and over: at most one a second per limiter.
template <class Write>
void rateLimited(KTLogRateLimiter& limiter, Write write)
{
    limiter.write(write);
}

QString clientName(const std::shared_ptr<VXClient>& client)
{
    if (!client)
        return QStringLiteral("no client");
    return client->connectionName().value_or(client->uniqueIdentifier().value_or(QStringLiteral("unnamed client")));
}

// The peer's file name as a plain base name that can only name a file in the folder the user
// picks: no folders, no control characters, never empty, "." or "..". Format characters (bidi
// overrides, zero-width characters) go too: they make "invoice<U+202E>fdp.exe" show as "invoiceexe.pdf".
QString plainBaseName(const std::optional<QString>& peerName)
{
    QString name = peerName.value_or(QString());
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    // By code point, so that format characters outside the first plane are caught as well.
    auto codePoints = name.toUcs4();
    codePoints.removeIf([](uint c) {
        const auto category = QChar::category(char32_t(c));
        return category == QChar::Other_Control || category == QChar::Other_Format;
    });
    name = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), codePoints.size());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return kFileName;
    return name;
}

void showFileError(const QString& informativeText)
{
    KTAlertPresenter::present({KTLocalizedString("Error recieving file."), informativeText, {KTLocalizedString("OK")}});
}

void showFileErrorDescription(const QString& description)
{
    showFileError(KTLocalizedString("Rezerud encountered the following error %1").arg(description));
}

void showInvalidFileFormat()
{
    showFileError(KTLocalizedString("Rezerud encountered an invalid file format"));
}

void logLookupMiss(quint64 numericID, const KTEncodedConfiguration* configuration)
{
    static KTLogRateLimiter limiter;
    rateLimited(limiter, [&](const QString& held) {
        const auto& wrappers = configuration ? configuration->dataWrappers()
                                             : QList<std::shared_ptr<KTMidiAxisDataWrapper>>();
        QString listed;
        for (qsizetype i = 0; i < std::min(wrappers.size(), kMissLineWrappers); ++i)
            listed += QStringLiteral("{numericID=%1 uuid=%2} ").arg(wrappers[i]->numericID()).arg(wrappers[i]->uuid());
        if (wrappers.size() > kMissLineWrappers)
            listed += QStringLiteral("...");
        qCWarning(lcConnection).noquote()
            << QStringLiteral("[KTCentralDiag] LOOKUP MISS - %1 wrappers in client.config: %2")
                   .arg(wrappers.size())
                   .arg(listed)
            << QStringLiteral("- no control with numeric ID %1, value skipped%2").arg(numericID).arg(held);
    });
}

}  // namespace

struct KTCentralConnectionTypeManager::ValueChangeObservers {
    KTObserverToken rangeContainer;
    KTObserverToken axis;
    KTObserverToken wrapper;
};

std::weak_ptr<KTCentralConnectionTypeManager::ValueChangeObservers>& KTCentralConnectionTypeManager::processObservers()
{
    static std::weak_ptr<ValueChangeObservers> observers;
    return observers;
}

KTCentralConnectionTypeManager::KTCentralConnectionTypeManager() = default;
KTCentralConnectionTypeManager::~KTCentralConnectionTypeManager() = default;

bool KTCentralConnectionTypeManager::isAcceptedClient(const std::shared_ptr<VXClient>& client) const
{
    return client && acceptedClientTest_ && acceptedClientTest_(client);
}

bool KTCentralConnectionTypeManager::acceptsMessageFromClient(const std::shared_ptr<VXClient>& client,
                                                              const char* kind) const
{
    if (isAcceptedClient(client))
        return true;
    static KTLogRateLimiter limiter;
    rateLimited(limiter, [&](const QString& held) {
        qCWarning(lcConnection).noquote() << QStringLiteral("dropped a %1 from %2: not an accepted client%3")
                                                 .arg(QLatin1String(kind), clientName(client), held);
    });
    return false;
}

void KTCentralConnectionTypeManager::clientDidDisconnect(const std::shared_ptr<VXClient>& client)
{
    if (!client)
        return;
    if (const auto& configuration = client->configuration())
        configuration->stopAllSequences();
    KTCentralTransmissionManager::sharedInstance()->clientDidDisconnect(client);
}

// --- messages

void KTCentralConnectionTypeManager::didReceiveSyncData(const QByteArray& data, const std::shared_ptr<VXClient>& client)
{
    qCDebug(lcConnection, "[KTCentralDiag] didReceiveSyncData self=%p client=%p", static_cast<void*>(this),
            static_cast<void*>(client.get()));
    if (!acceptsMessageFromClient(client, "configuration"))
        return;
    didSyncSceneData_ = true;
    const auto dictionary = KTEncodedConfiguration::dictionaryFromData(data);
    if (!dictionary) {
        static KTLogRateLimiter limiter;
        rateLimited(limiter, [&](const QString& held) {
            qCWarning(lcConnection).noquote()
                << QStringLiteral("[KTCentralDiag] sync parse error: configuration of %1 bytes from %2 refused; "
                                  "the previous one stays%3")
                       .arg(data.size())
                       .arg(clientName(client), held);
        });
        return;
    }
    qCDebug(lcConnection, "[KTCentralDiag] sync parsed, registering range/axis observers on self=%p",
            static_cast<void*>(this));
    auto configuration = std::make_shared<KTEncodedConfiguration>();
    configuration->initFromDictionary(*dictionary);
    const std::shared_ptr<KTEncodedConfiguration> previous = client->configuration();
    client->setConfiguration(configuration);
    if (previous)
        previous->stopAllSequences();
    qCInfo(lcConnection).noquote() << QStringLiteral("configuration of %1 controls from %2")
                                          .arg(configuration->dataWrappers().size())
                                          .arg(clientName(client));
    registerValueChangeObserversIfNeeded();
}

void KTCentralConnectionTypeManager::didReceiveChangeData(const QByteArray& data, const std::shared_ptr<VXClient>& client)
{
    if (!acceptsMessageFromClient(client, "change command"))
        return;
    if (data.isEmpty()) {
        static KTLogRateLimiter limiter;
        rateLimited(limiter, [](const QString& held) {
            qCWarning(lcConnection).noquote() << QStringLiteral("error should not receive nil data") + held;
        });
        return;
    }
    KTCentralTransmissionManager::sharedInstance()->didReceiveCommandForClient(client);
    const auto dictionary = KTPeerDictionary::dictionaryFromJSON(data, "change command");
    if (!dictionary)
        return;
    VXDataPackagerChangeCommandDataWrapper command;
    command.initFromDictionary(*dictionary);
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
    const std::span packet(reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<std::size_t>(data.size()));
    std::size_t applied = 0;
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
        ++applied;
    });
    qCDebug(lcConnection, "[KTCentralDiag] decoded rangeCommand with %zu rangeValues applied", applied);
    if (status != KTEncodedRangeCommand::DecodeStatus::complete) {
        static KTLogRateLimiter limiter;
        rateLimited(limiter, [&](const QString& held) {
            qCWarning(lcConnection).noquote()
                << QStringLiteral("range packet of %1 bytes from %2 is cut short; its whole values were applied%3")
                       .arg(data.size())
                       .arg(clientName(client), held);
        });
        if (status == KTEncodedRangeCommand::DecodeStatus::noHeader)
            return;
    }
    KTCentralTransmissionManager::sharedInstance()->didReceiveCommandForClient(client);
}

void KTCentralConnectionTypeManager::didReceivePureMIDIData(QByteArrayView data, const std::shared_ptr<VXClient>& client)
{
    if (!acceptsMessageFromClient(client, "raw MIDI command"))
        return;
    KTCentralTransmissionManager* transmissionManager = KTCentralTransmissionManager::sharedInstance();
    transmissionManager->didReceiveCommandForClient(client);
    // Control moves of the same client that arrived just before are still waiting for the main loop
    // to deliver their change notifications: send behind them, not ahead.
    if (KTMidiRangeContainer::pendingChangeNotifications() > 0 || gDeferredPureCommands > 0) {
        ++gDeferredPureCommands;
        KTDispatch::async([bytes = data.toByteArray()] {
            --gDeferredPureCommands;
            KTCentralTransmissionManager::sharedInstance()->sendPureCommandWithData(bytes);
        });
        return;
    }
    transmissionManager->sendPureCommandWithData(data);
}

void KTCentralConnectionTypeManager::didReceiveFileRepData(const QByteArray& data, const std::shared_ptr<VXClient>& client)
{
    if (!acceptsMessageFromClient(client, "file"))
        return;
    QString reason;
    const auto dictionary = KTPeerDictionary::dictionaryFromJSON(data, "file record", &reason);
    if (!dictionary) {
        showFileErrorDescription(reason);
        return;
    }
    KTFileRepresentation record;
    record.initFromDictionary(*dictionary);
    const QString name = plainBaseName(record.filename());
    // One open save panel per client: a client cannot stack panels by sending file after file.
    if (!clientsWithOpenSavePrompt_->insert(client.get()).second) {
        static KTLogRateLimiter limiter;
        limiter.write([&](const QString& held) {
            qCWarning(lcConnection).noquote() << QStringLiteral("file \"%1\" from %2 refused: the save panel for its last file is still open%3")
                                                     .arg(name, clientName(client), held);
        });
        return;
    }
    qCInfo(lcConnection).noquote() << QStringLiteral("file \"%1\" received from %2; asking where to save it")
                                          .arg(name, clientName(client));
    if (!fileQueue_)
        fileQueue_ = std::make_shared<KTSerialQueue>(QStringLiteral("com.velmoraapps.velmora.receivedFileQueue"));
    KTFileSaveChooser::choose(name, [queue = std::weak_ptr<KTSerialQueue>(fileQueue_), data = record.data(),
                                     prompts = std::weak_ptr<std::set<const VXClient*>>(clientsWithOpenSavePrompt_),
                                     asking = client.get()](const std::optional<QString>& path) {
        if (const auto open = prompts.lock())
            open->erase(asking);
        if (!path) {
            qCInfo(lcConnection) << "saving the received file was cancelled";
            return;
        }
        if (!data || !ZipUtils::isGzipData(*data)) {
            qCWarning(lcConnection) << "error not a gzip data file";
            showInvalidFileFormat();
            return;
        }
        const auto fileQueue = queue.lock();
        if (!fileQueue) {
            qCWarning(lcConnection) << "received file not saved: its transport is gone";
            return;
        }
        fileQueue->async([compressed = *data, path = *path] {
            const auto contents = ZipUtils::gzipInflate(compressed, KTInputLimits::kMaxInflatedFile);
            if (!contents) {
                qCWarning(lcConnection) << "received file of" << compressed.size()
                                        << "bytes does not inflate (damaged, or over" << KTInputLimits::kMaxInflatedFile
                                        << "bytes)";
                KTDispatch::async(showInvalidFileFormat);
                return;
            }
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(*contents) != contents->size() || !file.commit()) {
                qCWarning(lcConnection).noquote() << "received file not written to" << path << ":" << file.errorString();
                KTDispatch::async([description = file.errorString()] { showFileErrorDescription(description); });
                return;
            }
            qCInfo(lcConnection).noquote() << "received file saved to" << path << "(" << contents->size() << "bytes )";
        });
    });
}

// --- container changes

void KTCentralConnectionTypeManager::registerValueChangeObserversIfNeeded()
{
    if (observers_)
        return;
    observers_ = processObservers().lock();
    if (observers_)
        return;
    observers_ = std::make_shared<ValueChangeObservers>();
    KTNotificationCenter& center = KTNotificationCenter::defaultCenter();
    observers_->rangeContainer = center.addObserver(QString::fromLatin1(NotificationRangeContainerDidChangeValue),
                                                    nullptr, &rangeContainerValueDidChange);
    observers_->axis = center.addObserver(QString::fromLatin1(NotificationAxisChangeValue), nullptr, &axisValueDidChange);
    observers_->wrapper = center.addObserver(QString::fromLatin1(NotificationDataWrapperChangeValue), nullptr,
                                             &wrapperValueDidChange);
    processObservers() = observers_;
}

void KTCentralConnectionTypeManager::rangeContainerValueDidChange(const KTNotification& notification)
{
    static const QString kRangeContainer = QStringLiteral("rangeContainer");
    static const QString kDataWrapper = QStringLiteral("dataWrapper");
    static const QString kNewValue = QStringLiteral("newValue");
    const auto rangeContainer = notification.userInfo.value(kRangeContainer).value<std::shared_ptr<KTMidiRangeContainer>>();
    const auto dataWrapper = notification.userInfo.value(kDataWrapper).value<std::shared_ptr<KTMidiAxisDataWrapper>>();
    qCDebug(lcConnection, "[KTCentralDiag] rangeContainerValueDidChange notification received rc=%p",
            static_cast<void*>(rangeContainer.get()));
    // The position of this change, not the container's latest: several moves delivered in one turn
    // of the loop would otherwise all read the last one, and only it would go out.
    const QVariant newValue = notification.userInfo.value(kNewValue);
    std::optional<QList<double>> position;
    if (newValue.canConvert<QList<double>>())
        position = newValue.value<QList<double>>();
    handleRangeContainerValueDidChange(rangeContainer, dataWrapper, *KTCentralTransmissionManager::sharedInstance(),
                                       position);
}

void KTCentralConnectionTypeManager::handleRangeContainerValueDidChange(
    const std::shared_ptr<KTMidiRangeContainer>& rangeContainer,
    const std::shared_ptr<KTMidiAxisDataWrapper>& dataWrapper, KTTransmissionManager& transmissionManager,
    const std::optional<QList<double>>& changedPosition)
{
    if (!rangeContainer)
        return;
    const auto position = changedPosition ? changedPosition : rangeContainer->currentRangePosition();
    const std::optional<quint64> value = position ? rangeContainer->midiValueFromRange(*position) : std::nullopt;
    qCDebug(lcConnection,
            "[KTCentralDiag] handleRangeContainerValueDidChange rc=%p val=%lld lastBroadcasted=%lld signalType=%d tm=%p",
            static_cast<void*>(rangeContainer.get()), value ? static_cast<long long>(*value) : -1LL,
            rangeContainer->hasLastValueBroadcasted() ? static_cast<long long>(rangeContainer->lastValueBroadcasted())
                                                      : -1LL,
            int(rangeContainer->signalType()), static_cast<void*>(&transmissionManager));
    if (!value)
        return;
    const bool sendAlways =
        rangeContainer->alwaysBroadcast() || (dataWrapper && dataWrapper->broadcastPolicy() == kBroadcastPolicySendAlways);
    if (!sendAlways && rangeContainer->isLastValueBroadcasted(*value)) {
        qCDebug(lcConnection, "[KTCentralDiag] dedup early return val==lastBroadcasted");
        return;
    }
    const quint64 channel = rangeContainer->channel();
    const quint64 number = rangeContainer->controllerNumber();
    switch (rangeContainer->signalType()) {
    case KTMidiRangeContainer::SignalTypeControlChange:
        qCDebug(lcConnection, "[KTCentralDiag] -> broadcastController controller=%llu val=%llu ch=%llu", number, *value,
                channel);
        transmissionManager.broadcastController(number, *value, channel);
        break;
    case KTMidiRangeContainer::SignalTypeNote:
        qCDebug(lcConnection, "[KTCentralDiag] -> broadcastNote note=%llu vel=%llu ch=%llu", number, *value, channel);
        transmissionManager.broadcastNote(number, *value, channel);
        break;
    case KTMidiRangeContainer::SignalTypeProgramChange:
        transmissionManager.broadcastProgramChange(number, channel);
        break;
    case KTMidiRangeContainer::SignalTypePitchBend: {
        const quint64 bend = std::min(*value, kMaxPitchBend);
        if (bend != *value) {
            static KTLogRateLimiter limiter;
            rateLimited(limiter, [&](const QString& held) {
                qCWarning(lcConnection).noquote()
                    << QStringLiteral("pitch bend value %1 out of range, clamped to %2%3")
                           .arg(*value)
                           .arg(kMaxPitchBend)
                           .arg(held);
            });
        }
        transmissionManager.broadcastPitchBendWithChannel(channel, bend & 0x7F, bend >> 7);
        break;
    }
    default:
        break;
    }
    rangeContainer->setLastValueBroadcasted(*value);
}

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
    broadcastRangeContainer(rangeContainer, QList<double>{rangeValue.rangeValue});
}
