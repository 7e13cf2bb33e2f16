#include "KTMIDICatchUp.h"

#include "KTMIDIStatusBytes.h"

#include <algorithm>

namespace {

using namespace KTMIDIStatusBytes;

// A channel message of the length its kind has: the only ones a catch-up looks at.
bool isWholeChannelMessage(std::span<const std::uint8_t> message)
{
    if (message.empty() || !isChannelStatus(message[0]))
        return false;
    const std::uint8_t kind = message[0] & 0xF0;
    return message.size() == (kind == kProgramChange || kind == kChannelPressure ? 2u : 3u);
}

}  // namespace

KTMIDICatchUp::KTMIDICatchUp() : history_(kHistory)
{
    out_.reserve(kMaxCatchUp);
    work_.reserve(kMaxCatchUp + kHistory);
}

void KTMIDICatchUp::handed(std::span<const std::uint8_t> message)
{
    if (!isWholeChannelMessage(message))
        return;
    Message handed;
    std::copy(message.begin(), message.end(), handed.bytes.begin());
    handed.length = static_cast<std::uint8_t>(message.size());
    handed.order = ++sent_;
    remember(handed);
}

void KTMIDICatchUp::remember(const Message& message)
{
    history_[(historyStart_ + historyCount_) % kHistory] = message;
    if (historyCount_ < kHistory)
        ++historyCount_;
    else
        historyStart_ = (historyStart_ + 1) % kHistory;
}

void KTMIDICatchUp::takeHistory(const KTMIDICatchUp& from, std::size_t atMost)
{
    const std::size_t count = std::min(atMost, from.historyCount_);
    historyStart_ = 0;
    historyCount_ = 0;
    for (std::size_t i = from.historyCount_ - count; i < from.historyCount_; ++i)
        remember(from.history_[(from.historyStart_ + i) % kHistory]);
    sent_ = std::max(sent_, from.sent_);
}

void KTMIDICatchUp::lost(std::size_t atMost)
{
    // What is still to go, and the stretch.
    work_.assign(out_.begin() + static_cast<std::ptrdiff_t>(next_), out_.end());
    const std::size_t count = std::min(atMost, historyCount_);
    for (std::size_t i = historyCount_ - count; i < historyCount_; ++i)
        work_.push_back(history_[(historyStart_ + i) % kHistory]);
    // What came before the stretch reached the reader; what the stretch leaves is held below.
    historyStart_ = 0;
    historyCount_ = 0;
    std::sort(work_.begin(), work_.end(), [](const Message& a, const Message& b) { return a.order < b.order; });
    work_.erase(std::unique(work_.begin(), work_.end(), [](const Message& a, const Message& b) { return a.order == b.order; }),
                work_.end());

    // Newest first, so that each message is weighed against what came after it.
    noteSeen_.reset();
    controlSeen_.reset();
    programSeen_.reset();
    bendSeen_.reset();
    pressureSeen_.reset();
    out_.clear();
    next_ = 0;
    for (auto it = work_.rbegin(); it != work_.rend() && out_.size() < kMaxCatchUp; ++it)
        if (keeps(*it))
            out_.push_back(*it);
    std::reverse(out_.begin(), out_.end());
}

bool KTMIDICatchUp::keeps(const Message& message)
{
    const std::uint8_t kind = message.bytes[0] & 0xF0;
    const std::uint8_t channel = message.bytes[0] & 0x0F;
    // True for the newest message of its kind and slot (the stretch is read newest first).
    const auto newest = [](auto& seen, std::size_t slot) {
        if (seen.test(slot))
            return false;
        seen.set(slot);
        return true;
    };
    switch (kind) {
    case kNoteOn:
    case kNoteOff: {
        const std::size_t slot = channel * 128 + (message.bytes[1] & 0x7F);
        // A note on of velocity 0 ends the note as a note off does.
        if (kind == kNoteOn && message.bytes[2] != 0) {
            noteSeen_.set(slot);
            return false;
        }
        return newest(noteSeen_, slot);
    }
    case kControlChange: {
        const std::uint8_t controller = message.bytes[1] & 0x7F;
        if (isOrderedController(controller))
            return true;
        return newest(controlSeen_, channel * 128 + controller);
    }
    case kProgramChange:
        return newest(programSeen_, channel);
    case kPitchBend:
        return newest(bendSeen_, channel);
    case kChannelPressure:
        return newest(pressureSeen_, channel);
    default:
        return false;  // poly pressure: the notes it shapes are not played again
    }
}

std::span<const std::uint8_t> KTMIDICatchUp::front() const
{
    const Message& message = out_[next_];
    return {message.bytes.data(), message.length};
}

std::span<const std::uint8_t> KTMIDICatchUp::probe() const
{
    for (std::size_t i = next_; i < out_.size(); ++i) {
        const Message& message = out_[i];
        const std::uint8_t kind = message.bytes[0] & 0xF0;
        // What it sets does not depend on what comes before or after it.
        const bool standsAlone = kind == kNoteOff || kind == kNoteOn || kind == kPitchBend || kind == kChannelPressure
            || (kind == kControlChange && !isOrderedController(message.bytes[1] & 0x7F));
        if (standsAlone)
            return {message.bytes.data(), message.length};
    }
    return {};
}

void KTMIDICatchUp::supersede(std::span<const std::uint8_t> message)
{
    if (empty() || !isWholeChannelMessage(message))
        return;
    const std::uint8_t status = message[0];
    const std::uint8_t kind = status & 0xF0;
    const bool note = kind == kNoteOn || kind == kNoteOff;
    if (kind == kControlChange && isOrderedController(message[1] & 0x7F))
        return;
    const auto stale = [&](const Message& older) {
        if ((older.bytes[0] & 0x0F) != (status & 0x0F))
            return false;
        const std::uint8_t olderKind = older.bytes[0] & 0xF0;
        if (note)
            return (olderKind == kNoteOn || olderKind == kNoteOff) && older.bytes[1] == message[1];
        if (olderKind != kind)
            return false;
        return kind != kControlChange || older.bytes[1] == message[1];
    };
    out_.erase(std::remove_if(out_.begin() + static_cast<std::ptrdiff_t>(next_), out_.end(), stale), out_.end());
    if (next_ == out_.size()) {
        out_.clear();
        next_ = 0;
    }
}

void KTMIDICatchUp::pop()
{
    if (empty())
        return;
    // Handed like any other message, with its first place in the order: lost again, it is caught
    // up on again in that place.
    remember(out_[next_]);
    if (++next_ == out_.size()) {
        out_.clear();
        next_ = 0;
    }
}

void KTMIDICatchUp::clear()
{
    out_.clear();
    next_ = 0;
    historyStart_ = 0;
    historyCount_ = 0;
}
