#include "KTMIDIBufferedOutput.h"

#include "KTLog.h"

namespace {

KTMIDIResult dropped()
{
    static const QString text = QStringLiteral("no place is left for messages waiting for the MIDI system; message dropped");
    return KTMIDIResult::failure(KTMIDIResult::Code::sendDropped, text);
}

}  // namespace

KTMIDIResult KTMIDIBufferedOutput::send(std::span<const std::uint8_t> message)
{
    if (waiting_.empty()) {
        QString why;
        switch (hand(message, &why)) {
        case Handed::taken:
            return {};
        case Handed::refused:
            return KTMIDIResult::failure(KTMIDIResult::Code::sendFailed, why);
        case Handed::full:
            break;
        }
    }
    // Behind what waits already, so that nothing overtakes it.
    const bool wasEmpty = waiting_.empty();
    if (waiting_.push(message) == KTMIDIWaitingMessages::Taken::dropped) {
        logDropped(QString());
        return dropped();
    }
    if (wasEmpty)
        waitForRoom();
    return KTMIDIResult::waiting();
}

void KTMIDIBufferedOutput::drainWaiting()
{
    while (!waiting_.empty()) {
        const std::span<const std::uint8_t> message = waiting_.front();
        QString why;
        const Handed handed = hand(message, &why);
        if (handed == Handed::full) {
            waitForRoom();
            break;
        }
        if (handed == Handed::refused) {
            dropWaiting(why);
            return;
        }
        reportSentLater(message);
        waiting_.pop();
    }
    logDropped(QString());
}

void KTMIDIBufferedOutput::dropWaiting(const QString& why)
{
    waiting_.dropAll();
    logDropped(why);
}

void KTMIDIBufferedOutput::logDropped(const QString& why)
{
    const std::uint64_t unlogged = waiting_.dropped() - droppedLogged_;
    if (unlogged == 0 || !dropLimiter_.allow())
        return;
    droppedLogged_ = waiting_.dropped();
    qCWarning(lcMidi).noquote() << QStringLiteral("MIDI output \"%1\" fell behind: dropped %2 messages that could not wait")
                                           .arg(name())
                                           .arg(unlogged)
                                + (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
}
