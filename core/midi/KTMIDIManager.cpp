/*
 * Owns the MIDI port layer and sets it up in one of three modes: minimal (one virtual output),
 * clock test (a virtual input plus every system source, retried each second) or full (virtual
 * ports, endpoints paired by name and network sessions, rescanned each second). Incoming events
 * feed a clock parser whose events update tempo, position and transport state and fan out to the
 * clock registrations. Outgoing messages are range-checked, packed into status and data bytes and
 * delivered either to the virtual outputs or to the listed network outputs. One process-wide
 * instance lives in a shared slot.
 */
#include "KTMIDIManager.h"

#include "DoubleExtensions.h"
#include "KTDispatch.h"
#include "KTJackServerAdvice.h"
#include "KTLog.h"
#include "KTMIDIClientFactory.h"
#include "KTMIDIClockRegistrations.h"
#include "KTMIDIEndpointPairing.h"
#include "KTMIDINetworkSession.h"
#include "KTMIDIStatusBytes.h"
#include "KTSerialQueue.h"
#include "KTSharedSlot.h"
#include "LocalNetworkPermissionService.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

KTSharedSlot<KTMIDIManager> gSharedMIDIManager;

// The largest MIDI data byte, channel number and pitch-bend value; the send methods clamp what
// they are given to these.
constexpr std::uint8_t kMax7Bit = 127;
constexpr std::uint8_t kMaxChannel = 15;
constexpr std::uint16_t kMax14Bit = 16383;

const QString kModel = QStringLiteral("Velmora");
const QString kManufacturer = QStringLiteral("VelmoraApps");
}  // namespace

KTMIDIManager* KTMIDIManager::shared()
{
    return gSharedMIDIManager.get();
}

KTSharedSlot<KTMIDIManager>& KTMIDIManager::sharedSlot()
{
    return gSharedMIDIManager;
}

void KTMIDIManager::setShared(std::unique_ptr<KTMIDIManager> manager)
{
    gSharedMIDIManager.reset(std::move(manager));
}

void KTMIDIManager::initSharedMinimalWithConnectionConfiguration(
    std::shared_ptr<KTConnectionTypeConfiguration> configuration)
{
    setShared(initWithMinimalWithConnectionConfiguration(std::move(configuration)));
}

void KTMIDIManager::initSharedClockTestWithConnectionConfiguration(
    std::shared_ptr<KTConnectionTypeConfiguration> configuration)
{
    setShared(initWithClockTestWithConnectionConfiguration(std::move(configuration)));
}

void KTMIDIManager::initSharedWithAudiobusAppData(std::shared_ptr<KTAudiobusAppData> audiobusAppData,
                                                  std::shared_ptr<KTConnectionTypeConfiguration> configuration)
{
    setShared(initWithAudiobusAppData(std::move(audiobusAppData), std::move(configuration)));
}

std::unique_ptr<KTMIDIManager> KTMIDIManager::initWithMinimalWithConnectionConfiguration(
    std::shared_ptr<KTConnectionTypeConfiguration> configuration)
{
    // Every factory runs its mode's setup before handing the manager over, and only the full mode
    // receives Audiobus data; a client that failed to start does not stop the setup.
    std::unique_ptr<KTMIDIManager> manager(new KTMIDIManager(nullptr, std::move(configuration)));
    manager->setupMIDIMinimal();
    return manager;
}

std::unique_ptr<KTMIDIManager> KTMIDIManager::initWithClockTestWithConnectionConfiguration(
    std::shared_ptr<KTConnectionTypeConfiguration> configuration)
{
    std::unique_ptr<KTMIDIManager> manager(new KTMIDIManager(nullptr, std::move(configuration)));
    manager->setupMIDIClockTest();
    return manager;
}

std::unique_ptr<KTMIDIManager> KTMIDIManager::initWithAudiobusAppData(
    std::shared_ptr<KTAudiobusAppData> audiobusAppData, std::shared_ptr<KTConnectionTypeConfiguration> configuration)
{
    std::unique_ptr<KTMIDIManager> manager(new KTMIDIManager(std::move(audiobusAppData), std::move(configuration)));
    manager->setupMIDI();
    return manager;
}

KTMIDIManager::KTMIDIManager(std::shared_ptr<KTAudiobusAppData> audiobusAppData,
                             std::shared_ptr<KTConnectionTypeConfiguration> configuration)
    : connectionConfiguration_(std::move(configuration)),
      audiobusAppData_(std::move(audiobusAppData)),
      clockRegistrations_(std::make_unique<KTMIDIClockRegistrations>())
{
    // Every mode reads the product name from the configuration.
    if (!connectionConfiguration_)
        connectionConfiguration_ = std::make_shared<KTConnectionTypeConfiguration>();
}

KTMIDIManager::~KTMIDIManager()
{
    // The outputs close first, while everything they may still report to (the sent-later handler)
    // is whole: closing lets what waits in them go out.
    networkOutputs_.clear();
    nonNetworkOutputs_.clear();
    midiManager_.reset();
}

void KTMIDIManager::setupMIDIMinimal()
{
    // A client that failed to start is still kept as midiManager_ and still asked for its virtual
    // output, so deliver later finds it non-null.
    const QString product = connectionConfiguration_->productToSendOut();
    std::unique_ptr<KTMIDIClient> client = KTMIDIClientFactory::makeClient(product, kModel, kManufacturer);
    const KTMIDIResult started = client->start();
    if (!started) {
        // On JACK the user needs to know which server was asked, and on a PipeWire desktop how to reach its server.
        const QString advice = client->backendName() == QLatin1String("JACK") ? "; " + KTJackServerAdvice::unreachableAdvice() : QString();
        qCWarning(lcMidi).noquote() << "MIDI unavailable: the MIDI client \"" + product + "\" cannot start ("
                                           + started.errorDescription() + ")" + advice + "; MIDI messages will be dropped";
    }
    midiManager_ = std::move(client);

    const QString outputTag = QLatin1String(kOutputTag);
    const KTMIDIResult added =
        midiManager_->addManagedVirtualOutput(product + QStringLiteral(" Output"), outputTag, outputTag);
    if (!added)
        KTLog::standardOutput(QStringLiteral("error ") + added.errorDescription());
}

void KTMIDIManager::teardownMIDI()
{
}

std::unique_ptr<KTMIDIClient> KTMIDIManager::makeMIDIClient(bool reportStartFailure)
{
    std::unique_ptr<KTMIDIClient> client =
        KTMIDIClientFactory::makeClient(connectionConfiguration_->productToSendOut(), kModel, kManufacturer);
    // A start failure is printed only when asked, as the clock test asks; in every case the client
    // is returned and used.
    const KTMIDIResult started = client->start();
    if (!started && reportStartFailure)
        KTLog::standardOutput(QStringLiteral("[ClockTest] manager start error: ") + started.errorDescription());
    return client;
}

void KTMIDIManager::makeClockParser()
{
    // The parser is the manager's own, so its events never outlive the manager.
    clockParser_ = std::make_unique<KTMIDIClockParser>([this](const KTMIDIClockParser::Event& event) {
        handleClockEvent(event);
    });
}

KTMIDIReceiver KTMIDIManager::eventsReceiver()
{
    // The receiver holds the manager through a QPointer, which becomes null once the manager is
    // destroyed, so a call after that does nothing.
    return [manager = QPointer<KTMIDIManager>(this)](std::span<const KTMIDIEvent> events, std::uint64_t received) {
        if (manager)
            manager->handleReceivedEvents(events, received);
    };
}

// step is a member pointer, so one helper drives connectClockSources, connectEndpointsByName and
// scanNetworkSessions; each first runs a second after setup, not at once.
void KTMIDIManager::repeatEverySecond(void (KTMIDIManager::*step)())
{
    // A child of the manager: it ends with the manager.
    auto* timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, [this, step] {
        // A caller may have taken the port layer away.
        if (midiManager_)
            (this->*step)();
    });
    timer->start();
}

void KTMIDIManager::setupMIDIClockTest()
{
    midiManager_ = makeMIDIClient(true);
    // Made before the input is added, because handleReceivedEvents skips all clock handling while
    // clockParser_ is null.
    makeClockParser();

    const QString inputTag = QLatin1String(kInputTag);
    const KTMIDIResult added = midiManager_->addManagedVirtualInput(
        connectionConfiguration_->productToSendOut() + QStringLiteral(" Input"), inputTag, inputTag, eventsReceiver());
    if (!added)
        KTLog::standardOutput(QStringLiteral("[ClockTest] addInput error: ") + added.errorDescription());

    repeatEverySecond(&KTMIDIManager::connectClockSources);
}

void KTMIDIManager::connectClockSources()
{
    // eventsReceiver builds a new receiver on each call, but only sources not tagged yet are
    // handed one.
    KTMIDIEndpointPairing::connectClockSources(*midiManager_, eventsReceiver());
}

void KTMIDIManager::handleReceivedEvents(std::span<const KTMIDIEvent> events, std::uint64_t received)
{
    // Every message that arrived, also those the input did not hand on (system exclusive, active
    // sensing, malformed ones).
    debugTotalMIDIEventsReceived_.fetch_add(received, std::memory_order_relaxed);
    setDebugLastEventTimestamp(KTMIDIEvent::referenceDateNow());
    // Without a parser, as in minimal mode, which makes none, only the counters are updated.
    if (!clockParser_)
        return;
    for (const KTMIDIEvent& event : events) {
        switch (event.kind) {
        // Song position and the transport messages go straight to handleClockEvent; only
        // timing-clock ticks pass through the parser.
        case KTMIDIEvent::Kind::songPositionPointer:
            handleClockEvent(KTMIDIClockParser::Event::songPosition(event.songPosition()));
            break;
        case KTMIDIEvent::Kind::timingClock:
            clockParser_->handleClockTick(event.arrivalTime);
            break;
        case KTMIDIEvent::Kind::start:
            // Start clears the tick count and the tempo measurement before it is announced, so the
            // next quantum counts from 1; continue keeps them.
            clockParser_->reset();
            handleClockEvent(KTMIDIClockParser::Event::start());
            break;
        case KTMIDIEvent::Kind::continueTransport:
            handleClockEvent(KTMIDIClockParser::Event::continueTransport());
            break;
        case KTMIDIEvent::Kind::stop:
            // The time until the clock runs again is a pause, not a tick interval.
            clockParser_->forgetLastTickTime();
            handleClockEvent(KTMIDIClockParser::Event::stop());
            break;
        default:
            break;
        }
    }
}

void KTMIDIManager::setupMIDI()
{
    KTLog::standardOutput(QStringLiteral("setupMIDI"));
    // The session is enabled and opened to anyone before the client is made, and again after the
    // virtual ports are added.
    KTMIDINetworkSession& session = KTMIDINetworkSession::defaultSession();
    session.setEnabled(true);
    session.setConnectionPolicy(KTMIDINetworkSession::kConnectionPolicyAnyone);
    {
        // Asking is all the probe is for: it goes, and its connections with it, at once.
        LocalNetworkPermissionService probe;
        probe.requestLocalNetworkAccess();
    }

    // Full mode does not print a start failure; the client is used either way.
    midiManager_ = makeMIDIClient(false);
    makeClockParser();
    setupVirtualMIDI();
    session.setEnabled(true);
    session.setConnectionPolicy(KTMIDINetworkSession::kConnectionPolicyAnyone);

    // Half a second after setup, the manager's own virtual output is looked up among the sources
    // as the endpoint for the input connection; updateInputConnection tries again each second
    // until it is found.
    KTDispatch::after(0.5, this, [this] { setInputConnectionToVirtual(); });
    repeatEverySecond(&KTMIDIManager::connectEndpointsByName);
    repeatEverySecond(&KTMIDIManager::scanNetworkSessions);
}

void KTMIDIManager::setupVirtualMIDI()
{
    const QString product = connectionConfiguration_->productToSendOut();
    const QString inputTag = QLatin1String(kInputTag);
    const KTMIDIResult input =
        midiManager_->addManagedVirtualInput(product + QStringLiteral(" Input"), inputTag, inputTag, eventsReceiver());
    if (!input) {
        KTLog::standardOutput(QStringLiteral("error ") + input.errorDescription());
        // Without the input, the output is not added either.
        return;
    }
    const QString outputTag = QLatin1String(kOutputTag);
    const KTMIDIResult output = midiManager_->addManagedVirtualOutput(product + QStringLiteral(" Output"), outputTag, outputTag);
    if (!output)
        KTLog::standardOutput(QStringLiteral("error ") + output.errorDescription());
}

void KTMIDIManager::setInputConnectionToVirtual()
{
    // The source to listen to is this manager's own virtual output, found by its name "<product>
    // Output"; the first source of that name is taken, and nothing changes when none is listed.
    const QString ownSource = connectionConfiguration_->productToSendOut() + QStringLiteral(" Output");
    for (const KTMIDIEndpoint& source : midiManager_->sources()) {
        if (source.name == ownSource) {
            midiInputConnection_ = source;
            return;
        }
    }
}

void KTMIDIManager::updateInputConnection()
{
    const QString tag = QLatin1String(kInputConnectionTag);
    // An input connection already managed under this tag ends the step, so the connection is added
    // once and later steps only check for it.
    if (midiManager_->managedInputConnections().contains(tag))
        return;
    if (!midiInputConnection_)
        setInputConnectionToVirtual();
    if (!midiInputConnection_)
        return;
    KTLog::standardOutput(QStringLiteral("Setting up new input connection to %1.")
                              .arg(midiInputConnection_->displayName.isEmpty() ? midiInputConnection_->name
                                                                                : midiInputConnection_->displayName));
    const KTMIDIResult added = midiManager_->addInputConnection(
        KTMIDIEndpointCriteria::uniqueID(midiInputConnection_->uniqueID), tag, eventsReceiver());
    if (!added)
        KTLog::standardOutput(added.errorDescription());
}

void KTMIDIManager::connectEndpointsByName()
{
    midiManager_->refreshConnections();
    updateInputConnection();
    KTMIDIEndpointPairing::connectEndpointsByName(*midiManager_, eventsReceiver());
}

void KTMIDIManager::scanNetworkSessions()
{
    // Entities whose peer data can be read count as network sessions; the list is rebuilt from
    // scratch on every scan.
    QList<KTMIDIEntity> sessions;
    for (const KTMIDIDevice& device : midiManager_->devices()) {
        for (const KTMIDIEntity& entity : device.entities) {
            if (getPeerData(entity))
                sessions.append(entity);
        }
    }
    networkConnections_ = sessions;

    const KTMIDIClient::OutputConnectionMap& connections = midiManager_->managedOutputConnections();
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        const std::shared_ptr<KTMIDIOutputConnection>& connection = *it;
        for (const KTMIDIEntity& entity : std::as_const(networkConnections_)) {
            // An output connection belongs to a session when the description of its criteria
            // contains the entity's name as a substring.
            if (!connection->criteria().description().contains(entity.name))
                continue;
            // reached gives the sorted unique IDs of the endpoints an output reaches; an output
            // that is not a KTMIDIOutputConnection reaches none.
            const auto reached = [](const std::shared_ptr<KTMIDIOutput>& output) {
                QList<std::int32_t> ids;
                if (const auto* listed = dynamic_cast<const KTMIDIOutputConnection*>(output.get())) {
                    for (const KTMIDIEndpoint& endpoint : listed->endpoints())
                        ids.append(endpoint.uniqueID);
                }
                std::sort(ids.begin(), ids.end());
                return ids;
            };
            const QList<std::int32_t> destinations = reached(connection);
            // A connection is appended only when no listed output reaches the same set of
            // endpoints, so a connection matching two sessions, or found again a second later, is
            // listed once, and two connections that reach no endpoints count as the same; nothing
            // here removes entries.
            const bool listed = std::any_of(networkOutputs_.cbegin(), networkOutputs_.cend(),
                                            [&](const auto& output) { return reached(output) == destinations; });
            if (!listed)
                networkOutputs_.append(connection);
        }
    }
}

std::optional<QVariantMap> KTMIDIManager::getProperties(const KTMIDIEntity& entity) const
{
    QVariant properties;
    // A nonzero status is printed and gives nothing, and so does a property value that is not a
    // map.
    const int status = midiManager_->objectProperties(entity.objectRef, properties);
    if (status != 0) {
        KTLog::standardOutput(QStringLiteral("error getting properties %1").arg(status));
        return std::nullopt;
    }
    if (properties.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return properties.toMap();
}

std::optional<KTPeerData> KTMIDIManager::getPeerData(const KTMIDIEntity& entity) const
{
    const std::optional<QVariantMap> properties = getProperties(entity);
    if (!properties)
        return std::nullopt;
    // Nothing when the properties cannot be read; otherwise whatever
    // KTPeerData::fromEntityProperties makes of them.
    return KTPeerData::fromEntityProperties(*properties);
}

std::uint8_t KTMIDIManager::clamp7(std::uint8_t value, const char* label)
{
    // An out-of-range value is not masked but pinned to 127 and logged with its label, so 200
    // becomes 127.
    if (value <= kMax7Bit)
        return value;
    KTLog::standardOutput(QStringLiteral("%1 %2 out of 7-bit range — clamped").arg(QLatin1String(label)).arg(unsigned(value)));
    return kMax7Bit;
}

std::uint8_t KTMIDIManager::clampChannel(std::uint8_t channel)
{
    // Likewise channel 16 or above becomes 15, with a log line.
    if (channel <= kMaxChannel)
        return channel;
    KTLog::standardOutput(QStringLiteral("channel %1 out of range — clamped").arg(unsigned(channel)));
    return kMaxChannel;
}

bool KTMIDIManager::deliver(std::span<const std::uint8_t> message, bool sendVirtual, const char* failurePrefix,
                            bool controlChangeDiagnostic)
{
    // sendOn sends through one output and reports whether the message left at once; a message left
    // waiting in the output counts as not gone out yet.
    const auto sendOn = [&](KTMIDIOutput& output) {
        const KTMIDIResult result = output.send(message);
        // A message that found no place to wait is counted and logged by the output, rate-limited:
        // a line per message would flood the terminal just when the system falls behind.
        if (!result && result.code() != KTMIDIResult::Code::sendDropped)
            sendFailureLimiter_.write([&](const QString& held) {
                KTLog::standardOutput(QLatin1String(failurePrefix) + result.errorDescription() + held);
            });
        // The first waiting message installs a sent-later handler on that output; it forwards
        // through a QPointer to whatever sentLaterHandler_ holds when the message finally goes,
        // and does nothing once the manager is gone.
        if (result.isWaiting() && !output.hasSentLaterHandler())
            output.setSentLaterHandler([manager = QPointer<KTMIDIManager>(this)](std::span<const std::uint8_t> sent) {
                if (manager && manager->sentLaterHandler_)
                    manager->sentLaterHandler_(sent);
            });
        return result.succeeded() && !result.isWaiting();
    };

    bool wentOut = false;
    // sendVirtual picks the client's managed outputs; otherwise the network outputs found by
    // scanNetworkSessions are used, and only full mode runs that scan.
    if (sendVirtual) {
        if (!midiManager_)
            return false;
        const KTMIDIClient::OutputMap& outputs = midiManager_->managedOutputs();
        for (auto it = outputs.cbegin(); it != outputs.cend(); ++it) {
            // The per-output diagnostic line is produced only while debug logging of MIDI messages
            // is on.
            if (controlChangeDiagnostic && lcMidiMessages().isDebugEnabled())
                KTLog::standardOutputUtf8(controlChangeDiagnosticLine(it.key()));
            // sendOn is evaluated first, so every output is tried even after one has succeeded;
            // the result is true when at least one output sent the message at once.
            wentOut = sendOn(**it) || wentOut;
        }
    } else {
        for (const std::shared_ptr<KTMIDIOutput>& output : std::as_const(networkOutputs_))
            wentOut = sendOn(*output) || wentOut;
    }
    return wentOut;
}

// Lines are cached per tag in a list searched linearly, each built on the first control-change
// send to that tag.
QByteArrayView KTMIDIManager::controlChangeDiagnosticLine(const QString& tag)
{
    for (const DiagnosticLine& known : std::as_const(controlChangeDiagnosticLines_)) {
        if (known.tag == tag)
            return known.line;
    }
    controlChangeDiagnosticLines_.append({tag, (QStringLiteral("[KTMIDIDiag]   sending CC to managedOutput tag=") + tag).toUtf8()});
    return controlChangeDiagnosticLines_.constLast().line;
}

bool KTMIDIManager::sendWithController(std::uint8_t controller, std::uint8_t value, std::uint8_t channel,
                                       bool sendVirtual)
{
    const std::uint8_t checkedController = clamp7(controller, "cc controller");
    const std::uint8_t checkedValue = clamp7(value, "cc value");
    const std::uint8_t checkedChannel = clampChannel(channel);
    // The status byte carries the message type in the high nibble and the channel, already at most
    // 15, in the low one; in MIDI, control change on channel 2 is 0xB2.
    const std::array<std::uint8_t, 3> message{static_cast<std::uint8_t>(KTMIDIStatusBytes::kControlChange | checkedChannel),
                                              checkedController, checkedValue};
    return deliver(message, sendVirtual, "error controller ", true);
}

bool KTMIDIManager::sendOnOffNote(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, bool sendVirtual)
{
    const std::uint8_t checkedNote = clamp7(note, "note");
    const std::uint8_t checkedVelocity = clamp7(velocity, "velocity");
    const std::uint8_t checkedChannel = clampChannel(channel);
    // The values are clamped here and again in each send, which then finds them in range and logs
    // nothing; the off is sent even when the on did not go out, and the result is true only when
    // both went out at once.
    const bool on = sendWithNoteOn(checkedNote, checkedVelocity, checkedChannel, sendVirtual);
    const bool off = sendWithNoteOff(checkedNote, checkedVelocity, checkedChannel, sendVirtual);
    return on && off;
}

bool KTMIDIManager::sendWithNoteOn(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, bool sendVirtual)
{
    const std::uint8_t checkedNote = clamp7(note, "note");
    const std::uint8_t checkedVelocity = clamp7(velocity, "velocity");
    const std::uint8_t checkedChannel = clampChannel(channel);
    const std::array<std::uint8_t, 3> message{static_cast<std::uint8_t>(KTMIDIStatusBytes::kNoteOn | checkedChannel), checkedNote,
                                              checkedVelocity};
    return deliver(message, sendVirtual, "error sendNoteOn ", false);
}

bool KTMIDIManager::sendWithNoteOff(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, bool sendVirtual)
{
    const std::uint8_t checkedNote = clamp7(note, "note");
    // The velocity is checked only so that an out-of-range value is logged as in the note on; the
    // note off always carries velocity 0.
    clamp7(velocity, "velocity");
    const std::uint8_t checkedChannel = clampChannel(channel);
    const std::array<std::uint8_t, 3> message{static_cast<std::uint8_t>(KTMIDIStatusBytes::kNoteOff | checkedChannel),
                                              checkedNote, 0};
    return deliver(message, sendVirtual, "error noteOff ", false);
}

bool KTMIDIManager::sendWithProgramChange(std::uint8_t program, std::uint8_t channel, bool sendVirtual)
{
    const std::uint8_t checkedProgram = clamp7(program, "program change");
    const std::uint8_t checkedChannel = clampChannel(channel);
    const std::array<std::uint8_t, 2> message{static_cast<std::uint8_t>(KTMIDIStatusBytes::kProgramChange | checkedChannel),
                                              checkedProgram};
    return deliver(message, sendVirtual, "error programChange ", false);
}

bool KTMIDIManager::sendWithPitchBend(std::uint16_t value, std::uint8_t channel, bool sendVirtual)
{
    // One notice for both values; the channel check of the other sends is not used here.
    const std::uint16_t checkedValue = std::min(value, kMax14Bit);
    const std::uint8_t checkedChannel = std::min(channel, kMaxChannel);
    if (value > kMax14Bit || channel > kMaxChannel)
        KTLog::standardOutput(
            QStringLiteral("pitch bend out of range (value %1, channel %2) — clamped").arg(unsigned(value)).arg(unsigned(channel)));
    // The 14-bit value is split into two 7-bit data bytes, low bits first: 8192 gives 0x00 and
    // then 0x40.
    const std::array<std::uint8_t, 3> message{static_cast<std::uint8_t>(KTMIDIStatusBytes::kPitchBend | checkedChannel),
                                              static_cast<std::uint8_t>(checkedValue & 0x7F),
                                              static_cast<std::uint8_t>(checkedValue >> 7)};
    return deliver(message, sendVirtual, "error pitchBend ", false);
}

bool KTMIDIManager::sendWithPureMIDIWithStatus(std::uint8_t, std::uint8_t, std::uint8_t, bool)
{
    return false;
}

void KTMIDIManager::sendToAudiobusWithPureMIDIWithStatus(std::uint8_t, std::uint8_t, std::uint8_t)
{
}

void KTMIDIManager::sendToAudiobusWithPureMIDIWithStatus(std::uint8_t, std::uint8_t)
{
}

KTSerialQueue& KTMIDIManager::midiOpeationQueue()
{
    // Made on first use and kept for the manager's life.
    if (!midiOpeationQueue_)
        midiOpeationQueue_ = std::make_unique<KTSerialQueue>(QStringLiteral("com.velmoraapps.velmora.midiOperations"));
    return *midiOpeationQueue_;
}

QList<std::shared_ptr<KTTempoChangeObservationContainer>> KTMIDIManager::midiTimeObservers() const
{
    // A copy of the registration list; its containers do not change afterwards, because
    // registration changes replace containers instead of editing them.
    return clockRegistrations_->all();
}

void KTMIDIManager::registerForQNChanges(const std::shared_ptr<void>& registrar,
                                         KTTempoChangeObservationContainer::QuantiomChangeBlock QNBlock)
{
    clockRegistrations_->registerForQNChanges(registrar, std::move(QNBlock));
}

void KTMIDIManager::registerForTempoChanges(const std::shared_ptr<void>& registrar,
                                            KTTempoChangeObservationContainer::StartStopBlock startStopBlock,
                                            KTTempoChangeObservationContainer::PositionChangeBlock positionChangeBlock,
                                            KTTempoChangeObservationContainer::TempoChangeBlock tempoBlock)
{
    clockRegistrations_->registerForTempoChanges(registrar, std::move(startStopBlock), std::move(positionChangeBlock),
                                                 std::move(tempoBlock));
}

void KTMIDIManager::removeRegistrationForTempoChanges(const std::shared_ptr<void>& registrar)
{
    clockRegistrations_->removeRegistration(registrar);
}

void KTMIDIManager::handleClockEvent(const KTMIDIClockParser::Event& event)
{
    using Kind = KTMIDIClockParser::Event::Kind;
    switch (event.kind) {
    case Kind::tempo: {
        // The tempo is rounded to one decimal before it is stored and compared, so 120.04 and
        // 119.96 both give 120.0; it is stored on every event, but the callbacks run only when it
        // changes.
        const double rounded = DoubleExtensions::rounded(event.bpm, 1);
        setTempo(rounded);
        if (prevTempoSent_ == rounded)
            return;
        clockRegistrations_->call(&KTTempoChangeObservationContainer::midiTempoChangeBlock, rounded);
        prevTempoSent_ = rounded;
        return;
    }
    case Kind::songPosition:
        // A song position only moves the stored position; no observer is told until the next beat
        // event.
        setPosition(event.spp);
        return;
    case Kind::quantum:
        // Every clock tick is passed on with the running tick count.
        clockRegistrations_->call(&KTTempoChangeObservationContainer::midiQuantiomChangeBlock, event.total);
        return;
    case Kind::start:
    case Kind::continueTransport:
        // Start and continue set the same state here; start has already reset the parser in
        // handleReceivedEvents.
        setIsTempoStarted(true);
        return;
    case Kind::stop:
        setIsTempoStarted(false);
        return;
    case Kind::beat: {
        // Each beat event adds 1 to the position in sixteenths, and the components come from the
        // new position: from 36 the next beat gives 37, which is bar 3, beat 2, division 2.
        const double newPosition = position() + 1;
        setPosition(newPosition);
        const std::array<std::int32_t, 3> components = DoubleExtensions::beatComponents(newPosition);
        setBar(components[0]);
        setBeat(components[1]);
        setBeatDivision(components[2]);
        // Observers hear of a position only when bar, beat or division differs from the last one
        // sent; the stored values are set every time.
        if (prevPositionSent_ == components)
            return;
        clockRegistrations_->call(&KTTempoChangeObservationContainer::midiPositionChangeBlock, newPosition, components[0],
                                  components[1], components[2]);
        prevPositionSent_ = components;
        return;
    }
    }
}
