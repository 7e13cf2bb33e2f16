/*
 * Turns range container value changes into MIDI sent through a transmission manager. Each change
 * delivered by the queue is mapped to a MIDI value from its own position. The value is skipped if
 * it repeats the last one sent, unless the container or its wrapper asks for every value.
 * Otherwise it is routed by signal type and recorded as the last value sent.
 */
#include "KTRangeContainerMIDIMapping.h"

#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTMidiAxisData.h"
#include "KTMidiAxisDataWrapper.h"
#include "KTMidiRangeContainer.h"
#include "KTTransmissionManager.h"

#include <algorithm>

namespace {

// The most pitch bend a container can send (14 bits).
constexpr quint64 kMaxPitchBend = 16383;

}  // namespace

KTRangeContainerMIDIMapping::KTRangeContainerMIDIMapping(KTTransmissionManager& transmissionManager,
                                                         KTRangeContainerChangeQueue& changes)
    : transmissionManager_(transmissionManager),
      changes_(changes.addObserver([this](const KTRangeContainerChange& change) { rangeContainerValueDidChange(change); }))
{
    KTNotificationCenter& center = KTNotificationCenter::defaultCenter();
    // Both handlers ignore the notification; only the returned observers are kept, in axis_ and
    // wrapper_.
    axis_ = center.addObserver(QString::fromLatin1(NotificationAxisChangeValue), nullptr, [](const KTNotification&) {});
    wrapper_ = center.addObserver(QString::fromLatin1(NotificationDataWrapperChangeValue), nullptr, [](const KTNotification&) {});
}

KTRangeContainerMIDIMapping::~KTRangeContainerMIDIMapping() = default;

void KTRangeContainerMIDIMapping::rangeContainerValueDidChange(const KTRangeContainerChange& change)
{
    qCDebug(lcConnection, "[KTCentralDiag] rangeContainerValueDidChange notification received self=%p",
            static_cast<void*>(this));
    // A change with no container has nothing to map and is dropped without touching any last-sent
    // value.
    if (!change.rangeContainer)
        return;
    // The position of this change, not the container's latest: several moves delivered in one turn
    // of the loop would otherwise all read the last one, and only it would go out.
    handleRangeContainerValueDidChange(
        *change.rangeContainer, change.dataWrapper.get(), transmissionManager_,
        rangePositionSpan(change.newValue));
}

void KTRangeContainerMIDIMapping::handleRangeContainerValueDidChange(KTMidiRangeContainer& rangeContainer,
                                                                     const KTMidiAxisDataWrapper* dataWrapper,
                                                                     KTTransmissionManager& transmissionManager,
                                                                     std::optional<std::span<const double>> changedPosition)
{
    std::optional<quint64> value;
    // With no position given, the container's current position is read instead; if it can't be
    // copied, no value results and nothing is sent.
    if (changedPosition) {
        value = rangeContainer.midiValueFromRange(*changedPosition);
    } else {
        KTRangePosition current;
        if (rangeContainer.copyCurrentRangePosition(current))
            value = rangeContainer.midiValueFromRange(rangePositionSpan(current));
    }
    qCDebug(lcConnection,
            "[KTCentralDiag] handleRangeContainerValueDidChange rc=%p val=%lld lastBroadcasted=%lld signalType=%d tm=%p",
            static_cast<void*>(&rangeContainer), value ? static_cast<long long>(*value) : -1LL,
            rangeContainer.hasLastValueBroadcasted() ? static_cast<long long>(rangeContainer.lastValueBroadcasted()) : -1LL,
            int(rangeContainer.signalType()), static_cast<void*>(&transmissionManager));
    if (!value)
        return;
    // Either the container's own flag or a wrapper policy of all values bypasses the duplicate
    // check; a null wrapper counts as having no policy.
    const bool sendAlways = rangeContainer.alwaysBroadcast()
                            || (dataWrapper && dataWrapper->broadcastPolicy() == KTMidiAxisDataWrapper::BroadcastPolicyAll);
    // Example: a control change that last sent 64 and now maps to 64 again returns here, leaving
    // the recorded value unchanged.
    if (!sendAlways && rangeContainer.isLastValueBroadcasted(*value)) {
        qCDebug(lcConnection, "[KTCentralDiag] dedup early return val==lastBroadcasted");
        return;
    }
    const quint64 channel = rangeContainer.channel();
    const quint64 number = rangeContainer.controllerNumber();
    switch (rangeContainer.signalType()) {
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
        // The container's number goes out as the program and the mapped value is not sent, though
        // it is still recorded below.
        transmissionManager.broadcastProgramChange(number, channel);
        break;
    case KTMidiRangeContainer::SignalTypePitchBend: {
        // Example: 20000 is held at 16383, which splits into LSB 127 and MSB 127; 8192 splits into
        // LSB 0 and MSB 64.
        const quint64 bend = std::min(*value, kMaxPitchBend);
        if (bend != *value) {
            // This static limiter is shared by every mapping, so repeated out-of-range warnings
            // from any container are throttled together.
            static KTLogRateLimiter limiter;
            limiter.write([&](const QString& held) {
                qCWarning(lcConnection).noquote()
                    << QStringLiteral("pitch bend value %1 out of range, clamped to %2%3").arg(*value).arg(kMaxPitchBend).arg(held);
            });
        }
        transmissionManager.broadcastPitchBendWithChannel(channel, bend & 0x7F, bend >> 7);
        break;
    }
    default:
        // Unknown signal types send nothing but still go on to record the value.
        break;
    }
    // The value is recorded even when a pitch bend was clamped, so later changes are compared with
    // the unclamped mapped value.
    rangeContainer.setLastValueBroadcasted(*value);
}
