#include "KTMIDIBufferedOutput.h"

#include "KTLog.h"
#include "KTMIDICatchUp.h"
#include "KTMIDIWaitingMessages.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

KTMIDIResult dropped()
{
    static const QString text = QStringLiteral("no place is left for messages waiting for the MIDI system; message dropped");
    return KTMIDIResult::failure(KTMIDIResult::Code::sendDropped, text);
}

// A waiting message's tag: its number, and in the lowest bit whether it is reported when it goes out
// (no reader took it at once).
constexpr std::uint64_t kReportLater = 1;

}  // namespace

struct KTMIDIBufferedOutput::Reader {
    bool backlog() const { return (waiting && !waiting->empty()) || (catchUp && !catchUp->empty()); }
    // Whether a message sent now waits behind others, or for a look at the reader's room.
    bool holdsBack() const { return backlog() || mustAsk; }
    std::uint64_t dropped() const { return droppedWithoutLine + (waiting ? waiting->dropped() : 0); }

    ReaderID id = 0;
    // Null for a reader past kMaxWaitingReaders: it gets only what it takes at once.
    std::unique_ptr<KTMIDIWaitingMessages> waiting;
    // Null for a reader whose queue is never thrown away.
    std::unique_ptr<KTMIDICatchUp> catchUp;
    // Its queue overflowed and it has taken nothing since: a further overflow loses nothing more.
    bool overflowed = false;
    // The last drain filled the room its queue had: handed at once, the next message could
    // overflow it, so it waits, and the drain it asks for looks at the room first. Nothing looks
    // while no message comes.
    bool mustAsk = false;
    // What the current send() did for it, and whether the message is the first to wait for it.
    Handed handed = Handed::taken;
    bool begins = false;
    std::uint64_t droppedWithoutLine = 0;
    std::uint64_t droppedLogged = 0;
};

KTMIDIBufferedOutput::KTMIDIBufferedOutput()
{
    readers_.reserve(kMaxWaitingReaders);
}

KTMIDIBufferedOutput::~KTMIDIBufferedOutput() = default;

std::size_t KTMIDIBufferedOutput::lostAtMost(ReaderID)
{
    return KTMIDICatchUp::kHistory;
}

QString KTMIDIBufferedOutput::readerName(ReaderID reader) const
{
    return QString::number(reader);
}

KTMIDIBufferedOutput::Reader* KTMIDIBufferedOutput::find(ReaderID reader) const
{
    const auto found = std::find_if(readers_.begin(), readers_.end(), [&](const auto& each) { return each->id == reader; });
    return found == readers_.end() ? nullptr : found->get();
}

bool KTMIDIBufferedOutput::hasReader(ReaderID reader) const
{
    return find(reader) != nullptr;
}

void KTMIDIBufferedOutput::addReader(ReaderID reader, bool canOverflow)
{
    if (hasReader(reader))
        return;
    auto added = std::make_unique<Reader>();
    added->id = reader;
    const auto withLines =
        std::count_if(readers_.begin(), readers_.end(), [](const auto& each) { return each->waiting != nullptr; });
    if (static_cast<std::size_t>(withLines) < kMaxWaitingReaders) {
        added->waiting = std::make_unique<KTMIDIWaitingMessages>();
        if (canOverflow)
            added->catchUp = std::make_unique<KTMIDICatchUp>();
    } else {
        qCWarning(lcMidi).noquote() << QStringLiteral("MIDI output \"%1\": more than %2 programs read it; \"%3\" gets only what "
                                                      "it takes at once, nothing waits for it")
                                           .arg(name())
                                           .arg(kMaxWaitingReaders)
                                           .arg(readerName(reader));
    }
    readers_.push_back(std::move(added));
}

void KTMIDIBufferedOutput::removeReader(ReaderID reader)
{
    std::erase_if(readers_, [&](const auto& each) { return each->id == reader; });
}

bool KTMIDIBufferedOutput::hasWaiting() const
{
    return std::any_of(readers_.begin(), readers_.end(), [](const auto& each) { return each->backlog(); });
}

std::size_t KTMIDIBufferedOutput::waitingCount() const
{
    std::size_t count = 0;
    for (const auto& reader : readers_)
        count += (reader->waiting ? reader->waiting->size() : 0) + (reader->catchUp ? reader->catchUp->size() : 0);
    return count;
}

void KTMIDIBufferedOutput::took(Reader& reader, std::span<const std::uint8_t> message)
{
    reader.overflowed = false;
    if (reader.catchUp)
        reader.catchUp->handed(message);
}

void KTMIDIBufferedOutput::overflow(Reader& reader)
{
    if (reader.catchUp && !reader.overflowed)
        reader.catchUp->lost(lostAtMost(reader.id));
    reader.overflowed = true;
}

KTMIDIResult KTMIDIBufferedOutput::send(std::span<const std::uint8_t> message)
{
    followReaders();
    const std::uint64_t number = ++sent_;
    bool taken = readers_.empty();
    bool declined = false;
    for (const auto& each : readers_) {
        Reader& reader = *each;
        // Behind what waits for it already, so that nothing overtakes it.
        if (reader.holdsBack()) {
            reader.handed = Handed::full;
            reader.begins = !reader.backlog();
            continue;
        }
        reader.handed = hand(reader.id, message);
        reader.begins = reader.handed == Handed::full || reader.handed == Handed::overflowed;
        switch (reader.handed) {
        case Handed::taken:
            taken = true;
            took(reader, message);
            break;
        case Handed::overflowed:
            overflow(reader);
            break;
        case Handed::declined:
        case Handed::refused:
            declined = true;
            break;
        case Handed::full:
            break;
        }
    }

    bool waits = false;
    bool lost = false;
    const std::uint64_t tag = number << 1 | (taken ? 0 : kReportLater);
    for (const auto& each : readers_) {
        Reader& reader = *each;
        if (reader.handed != Handed::full && reader.handed != Handed::overflowed)
            continue;
        if (!reader.waiting) {
            ++reader.droppedWithoutLine;
            lost = true;
        } else if (reader.waiting->push(message, tag) == KTMIDIWaitingMessages::Taken::dropped) {
            lost = true;
        } else {
            waits = true;
            if (reader.begins)
                waitForRoom(Progress::began);
        }
    }
    if (lost)
        logDropped(QString());
    if (taken)
        return {};
    if (waits)
        return KTMIDIResult::waiting();
    if (lost)
        return dropped();
    return KTMIDIResult::failure(KTMIDIResult::Code::sendFailed,
                                 declined ? refusal() : QStringLiteral("no reader took the message"));
}

void KTMIDIBufferedOutput::drainWaiting()
{
    bool moved = false;
    bool stillWaits = false;
    QString refused;
    for (const auto& each : readers_) {
        Reader& reader = *each;
        if (!reader.backlog())
            continue;
        const std::optional<std::size_t> roomNow = room(reader.id);
        std::size_t budget = roomNow.value_or(std::numeric_limits<std::size_t>::max());
        while (budget > 0 && reader.backlog()) {
            const bool catchingUp = reader.catchUp && !reader.catchUp->empty();
            const std::span<const std::uint8_t> message = catchingUp ? reader.catchUp->front() : reader.waiting->front();
            const Handed handed = hand(reader.id, message);
            if (handed == Handed::full)
                break;
            if (handed == Handed::overflowed) {
                overflow(reader);
                break;
            }
            if (handed == Handed::taken) {
                --budget;
                moved = true;
                reader.overflowed = false;
            } else if (handed == Handed::refused && refused.isEmpty()) {
                refused = refusal();
            }
            // A message declined or refused is dropped for this reader only.
            if (catchingUp) {
                reader.catchUp->pop();
                continue;
            }
            if (handed == Handed::taken) {
                took(reader, message);
                const std::uint64_t tag = reader.waiting->frontTag();
                if ((tag & kReportLater) != 0 && tag >> 1 > lastReported_) {
                    lastReported_ = tag >> 1;
                    reportSentLater(message);
                }
            }
            reader.waiting->pop();
        }
        reader.mustAsk = roomNow && budget == 0;
        stillWaits = stillWaits || reader.backlog();
    }
    if (stillWaits)
        waitForRoom(moved ? Progress::moved : Progress::stuck);
    if (!refused.isEmpty())
        qCDebug(lcMidi).noquote()
            << QStringLiteral("MIDI output \"%1\": a reader refused a waiting message: %2").arg(name(), refused);
    logDropped(QString());
}

void KTMIDIBufferedOutput::dropWaiting(const QString& why)
{
    for (const auto& reader : readers_) {
        if (reader->waiting)
            reader->waiting->dropAll();
        if (reader->catchUp)
            reader->catchUp->clear();
    }
    logDropped(why);
}

void KTMIDIBufferedOutput::logDropped(const QString& why)
{
    std::uint64_t unlogged = 0;
    for (const auto& reader : readers_)
        unlogged += reader->dropped() - reader->droppedLogged;
    if (unlogged == 0 || !dropLimiter_.allow())
        return;
    QStringList readers;
    for (const auto& reader : readers_) {
        if (reader->dropped() == reader->droppedLogged)
            continue;
        if (readers_.size() > 1)
            readers.append(
                QStringLiteral("%1 for \"%2\"").arg(reader->dropped() - reader->droppedLogged).arg(readerName(reader->id)));
        reader->droppedLogged = reader->dropped();
    }
    qCWarning(lcMidi).noquote()
        << QStringLiteral("MIDI output \"%1\" fell behind: dropped %2 messages that could not wait").arg(name()).arg(unlogged)
            + (readers.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(readers.join(QStringLiteral(", "))))
            + (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
}
