#include "KTMIDIManager.h"

#include "DoubleExtensions.h"
#include "KTLog.h"
#include "KTMIDIClientFactory.h"
#include "KTSerialQueue.h"
#include "KTSharedSlot.h"

#include <algorithm>

namespace {

KTSharedSlot<KTMIDIManager> gShared;

constexpr std::uint8_t kMax7Bit = 127;
constexpr std::uint8_t kMaxChannel = 15;
constexpr std::uint16_t kMax14Bit = 16383;

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kProgramChange = 0xC0;
constexpr std::uint8_t kPitchBend = 0xE0;

// Calls one callback of every registration that has it. The registrar is held while its callback
// runs, so it cannot go away in the middle of it.
template <class Block, class... Args>
void callObservers(const QList<std::shared_ptr<KTTempoChangeObservationContainer>>& observers,
                   const Block& (KTTempoChangeObservationContainer::*block)() const, const Args&... args)
{
    for (const auto& container : observers) {
        const std::shared_ptr<void> observer = container->observer();
        const Block& callback = (container.get()->*block)();
        if (observer && callback)
            callback(args...);
    }
}

}  // namespace

KTMIDIManager* KTMIDIManager::shared()
{
    return gShared.get();
}

void KTMIDIManager::setShared(std::unique_ptr<KTMIDIManager> manager)
{
    gShared.reset(std::move(manager));
}

void KTMIDIManager::initSharedMinimalWithConnectionConfiguration(
    std::shared_ptr<KTConnectionTypeConfiguration> configuration)
{
    setShared(initWithMinimalWithConnectionConfiguration(std::move(configuration)));
}

std::unique_ptr<KTMIDIManager> KTMIDIManager::initWithMinimalWithConnectionConfiguration(
    std::shared_ptr<KTConnectionTypeConfiguration> configuration)
{
    std::unique_ptr<KTMIDIManager> manager(new KTMIDIManager(nullptr, std::move(configuration)));
    manager->setupMIDIMinimal();
    return manager;
}

KTMIDIManager::KTMIDIManager(std::shared_ptr<KTAudiobusAppData> audiobusAppData,
                             std::shared_ptr<KTConnectionTypeConfiguration> configuration)
    : connectionConfiguration_(std::move(configuration)), audiobusAppData_(std::move(audiobusAppData))
{
    // Every mode reads the product name from the configuration.
    if (!connectionConfiguration_)
        connectionConfiguration_ = std::make_shared<KTConnectionTypeConfiguration>();
}

KTMIDIManager::~KTMIDIManager() = default;

void KTMIDIManager::setupMIDIMinimal()
{
    const QString product = connectionConfiguration_->productToSendOut();
    std::unique_ptr<KTMIDIClient> client =
        KTMIDIClientFactory::makeClient(product, QStringLiteral("Velmora"), QStringLiteral("VelmoraApps"));
    const KTMIDIResult started = client->start();
    if (!started)
        qCWarning(lcMidi).noquote() << "MIDI unavailable: the MIDI client \"" + product + "\" cannot start ("
                                           + started.errorDescription() + "); MIDI messages will be dropped";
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

std::uint8_t KTMIDIManager::clamp7(std::uint8_t value, const char* label)
{
    if (value <= kMax7Bit)
        return value;
    KTLog::standardOutput(QStringLiteral("%1 %2 out of 7-bit range — clamped").arg(QLatin1String(label)).arg(unsigned(value)));
    return kMax7Bit;
}

std::uint8_t KTMIDIManager::clampChannel(std::uint8_t channel)
{
    if (channel <= kMaxChannel)
        return channel;
    KTLog::standardOutput(QStringLiteral("channel %1 out of range — clamped").arg(unsigned(channel)));
    return kMaxChannel;
}

bool KTMIDIManager::deliver(std::span<const std::uint8_t> message, bool sendVirtual, const char* failurePrefix,
                            bool controlChangeDiagnostic)
{
    const auto sendOn = [&](KTMIDIOutput& output) {
        const KTMIDIResult result = output.send(message);
        if (!result)
            KTLog::standardOutput(QLatin1String(failurePrefix) + result.errorDescription());
        return result.succeeded();
    };

    bool wentOut = false;
    if (sendVirtual) {
        if (!midiManager_)
            return false;
        const KTMIDIClient::OutputMap& outputs = midiManager_->managedOutputs();
        for (auto it = outputs.cbegin(); it != outputs.cend(); ++it) {
            if (controlChangeDiagnostic)
                KTLog::standardOutput(QStringLiteral("[KTMIDIDiag]   sending CC to managedOutput tag=") + it.key());
            wentOut = sendOn(**it) || wentOut;
        }
    } else {
        for (const std::shared_ptr<KTMIDIOutput>& output : std::as_const(networkOutputs_))
            wentOut = sendOn(*output) || wentOut;
    }
    return wentOut;
}

bool KTMIDIManager::sendWithController(std::uint8_t controller, std::uint8_t value, std::uint8_t channel,
                                       bool sendVirtual)
{
    const std::uint8_t checkedController = clamp7(controller, "cc controller");
    const std::uint8_t checkedValue = clamp7(value, "cc value");
    const std::uint8_t checkedChannel = clampChannel(channel);
    const std::array<std::uint8_t, 3> message{static_cast<std::uint8_t>(kControlChange | checkedChannel),
                                              checkedController, checkedValue};
    return deliver(message, sendVirtual, "error controller ", true);
}

bool KTMIDIManager::sendOnOffNote(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, bool sendVirtual)
{
    const std::uint8_t checkedNote = clamp7(note, "note");
    const std::uint8_t checkedVelocity = clamp7(velocity, "velocity");
    const std::uint8_t checkedChannel = clampChannel(channel);
    const bool on = sendWithNoteOn(checkedNote, checkedVelocity, checkedChannel, sendVirtual);
    const bool off = sendWithNoteOff(checkedNote, checkedVelocity, checkedChannel, sendVirtual);
    return on && off;
}

bool KTMIDIManager::sendWithNoteOn(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, bool sendVirtual)
{
    const std::uint8_t checkedNote = clamp7(note, "note");
    const std::uint8_t checkedVelocity = clamp7(velocity, "velocity");
    const std::uint8_t checkedChannel = clampChannel(channel);
    const std::array<std::uint8_t, 3> message{static_cast<std::uint8_t>(kNoteOn | checkedChannel), checkedNote,
                                              checkedVelocity};
    return deliver(message, sendVirtual, "error sendNoteOn ", false);
}

bool KTMIDIManager::sendWithNoteOff(std::uint8_t note, std::uint8_t velocity, std::uint8_t channel, bool sendVirtual)
{
    const std::uint8_t checkedNote = clamp7(note, "note");
    clamp7(velocity, "velocity");
    const std::uint8_t checkedChannel = clampChannel(channel);
    const std::array<std::uint8_t, 3> message{static_cast<std::uint8_t>(kNoteOff | checkedChannel), checkedNote, 0};
    return deliver(message, sendVirtual, "error noteOff ", false);
}

bool KTMIDIManager::sendWithProgramChange(std::uint8_t program, std::uint8_t channel, bool sendVirtual)
{
    const std::uint8_t checkedProgram = clamp7(program, "program change");
    const std::uint8_t checkedChannel = clampChannel(channel);
    const std::array<std::uint8_t, 2> message{static_cast<std::uint8_t>(kProgramChange | checkedChannel),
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
    const std::array<std::uint8_t, 3> message{static_cast<std::uint8_t>(kPitchBend | checkedChannel),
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
    if (!midiOpeationQueue_)
        midiOpeationQueue_ = std::make_unique<KTSerialQueue>(QStringLiteral("com.velmoraapps.velmora.midiOperations"));
    return *midiOpeationQueue_;
}

QList<std::shared_ptr<KTTempoChangeObservationContainer>> KTMIDIManager::midiTimeObservers() const
{
    std::lock_guard lock(observersMutex_);
    return midiTimeObservers_;
}

std::shared_ptr<KTTempoChangeObservationContainer> KTMIDIManager::findObserver(const std::shared_ptr<void>& registrar) const
{
    for (const auto& container : midiTimeObservers_) {
        const std::shared_ptr<void> observer = container->observer();
        if (observer && observer == registrar)
            return container;
    }
    return nullptr;
}

void KTMIDIManager::replaceObserver(const std::shared_ptr<KTTempoChangeObservationContainer>& current,
                                    const std::shared_ptr<KTTempoChangeObservationContainer>& changed)
{
    const qsizetype index = midiTimeObservers_.indexOf(current);
    if (index >= 0)
        midiTimeObservers_[index] = changed;
}

void KTMIDIManager::registerForQNChanges(const std::shared_ptr<void>& registrar,
                                         KTTempoChangeObservationContainer::QuantiomChangeBlock QNBlock)
{
    std::lock_guard lock(observersMutex_);
    if (const auto existing = findObserver(registrar)) {
        if (existing->midiQuantiomChangeBlock())
            return;
        auto changed = std::make_shared<KTTempoChangeObservationContainer>(*existing);
        changed->setMidiQuantiomChangeBlock(std::move(QNBlock));
        replaceObserver(existing, changed);
        return;
    }
    auto container = std::make_shared<KTTempoChangeObservationContainer>();
    container->setObserver(registrar);
    container->setMidiQuantiomChangeBlock(std::move(QNBlock));
    midiTimeObservers_.append(std::move(container));
}

void KTMIDIManager::registerForTempoChanges(const std::shared_ptr<void>& registrar,
                                            KTTempoChangeObservationContainer::StartStopBlock startStopBlock,
                                            KTTempoChangeObservationContainer::PositionChangeBlock positionChangeBlock,
                                            KTTempoChangeObservationContainer::TempoChangeBlock tempoBlock)
{
    std::lock_guard lock(observersMutex_);
    const auto existing = findObserver(registrar);
    auto container = existing ? std::make_shared<KTTempoChangeObservationContainer>(*existing)
                              : std::make_shared<KTTempoChangeObservationContainer>();
    container->setObserver(registrar);
    container->setMidiStartStopBlock(std::move(startStopBlock));
    container->setMidiPositionChangeBlock(std::move(positionChangeBlock));
    container->setMidiTempoChangeBlock(std::move(tempoBlock));
    if (existing)
        replaceObserver(existing, container);
    else
        midiTimeObservers_.append(std::move(container));
}

void KTMIDIManager::removeRegistrationForTempoChanges(const std::shared_ptr<void>& registrar)
{
    std::lock_guard lock(observersMutex_);
    if (const auto existing = findObserver(registrar))
        midiTimeObservers_.removeOne(existing);
}

QList<std::shared_ptr<KTTempoChangeObservationContainer>> KTMIDIManager::liveObservers()
{
    std::lock_guard lock(observersMutex_);
    midiTimeObservers_.removeIf([](const auto& container) { return !container->observer(); });
    return midiTimeObservers_;
}

void KTMIDIManager::handleClockEvent(const KTMIDIClockParser::Event& event)
{
    using Kind = KTMIDIClockParser::Event::Kind;
    switch (event.kind) {
    case Kind::tempo: {
        const double rounded = DoubleExtensions::rounded(event.bpm, 1);
        setTempo(rounded);
        if (prevTempoSent_ == rounded)
            return;
        callObservers(liveObservers(), &KTTempoChangeObservationContainer::midiTempoChangeBlock, rounded);
        prevTempoSent_ = rounded;
        return;
    }
    case Kind::songPosition:
        setPosition(event.spp);
        return;
    case Kind::quantum:
        callObservers(liveObservers(), &KTTempoChangeObservationContainer::midiQuantiomChangeBlock, event.total);
        return;
    case Kind::start:
    case Kind::continueTransport:
        setIsTempoStarted(true);
        return;
    case Kind::stop:
        setIsTempoStarted(false);
        return;
    case Kind::beat: {
        const double newPosition = position() + 1;
        setPosition(newPosition);
        const std::array<std::int32_t, 3> components = DoubleExtensions::beatComponents(newPosition);
        setBar(components[0]);
        setBeat(components[1]);
        setBeatDivision(components[2]);
        if (prevPositionSent_ == components)
            return;
        callObservers(liveObservers(), &KTTempoChangeObservationContainer::midiPositionChangeBlock, newPosition,
                      components[0], components[1], components[2]);
        prevPositionSent_ = components;
        return;
    }
    }
}
