#include "KTMIDICatchUp.h"

#include "KTMIDIStatusBytes.h"

#include <algorithm>

namespace {

using namespace KTMIDIStatusBytes;

constexpr std::uint8_t kBankSelectMSB = 0;
constexpr std::uint8_t kBankSelectLSB = 32;

// A channel message of the length its kind has: the only ones a catch-up looks at.
bool isWholeChannelMessage(std::span<const std::uint8_t> message)
{
    if (message.empty() || !isChannelStatus(message[0]))
        return false;
    const std::uint8_t kind = message[0] & 0xF0;
    return message.size() == (kind == kProgramChange || kind == kChannelPressure ? 2u : 3u);
}

}  // namespace

KTMIDICatchUp::KTMIDICatchUp() : history_(kHistory), controls_(kControls)
{
    // Every note off, every controller, and per channel a program change with its two bank selects,
    // a bend and a pressure.
    out_.reserve(kControls + kControls + kChannels * 5);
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

void KTMIDICatchUp::lost(std::size_t atMost)
{
    const std::size_t count = std::min(atMost, historyCount_);
    // The bank select in effect at a program change, as far as the lost messages tell: one sent
    // before them reached the reader.
    std::array<std::int16_t, kChannels> bankMSB;
    std::array<std::int16_t, kChannels> bankLSB;
    bankMSB.fill(-1);
    bankLSB.fill(-1);
    for (std::size_t i = historyCount_ - count; i < historyCount_; ++i)
        fold(history_[(historyStart_ + i) % kHistory], bankMSB, bankLSB);
    // What came before them reached the reader; what they leave is held above.
    historyStart_ = 0;
    historyCount_ = 0;
    rebuild();
}

void KTMIDICatchUp::fold(const Message& message, std::array<std::int16_t, kChannels>& bankMSB,
                         std::array<std::int16_t, kChannels>& bankLSB)
{
    const std::uint8_t kind = message.bytes[0] & 0xF0;
    const std::uint8_t channel = message.bytes[0] & 0x0F;
    const auto keepNewest = [&](Message& kept) {
        if (message.order > kept.order)
            kept = message;
    };
    switch (kind) {
    case kNoteOff:
        release_.set(channel * 128 + (message.bytes[1] & 0x7F));
        break;
    case kNoteOn:
        // Velocity 0 ends the note; a note that began is not played again.
        if (message.bytes[2] == 0)
            release_.set(channel * 128 + (message.bytes[1] & 0x7F));
        break;
    case kControlChange: {
        const std::uint8_t controller = message.bytes[1] & 0x7F;
        keepNewest(controls_[channel * 128 + controller]);
        if (controller == kBankSelectMSB)
            bankMSB[channel] = message.bytes[2];
        else if (controller == kBankSelectLSB)
            bankLSB[channel] = message.bytes[2];
        break;
    }
    case kProgramChange:
        if (message.order > programs_[channel].order)
            programs_[channel] = {message.order, message.bytes[1], bankMSB[channel], bankLSB[channel]};
        break;
    case kChannelPressure:
        keepNewest(pressures_[channel]);
        break;
    case kPitchBend:
        keepNewest(bends_[channel]);
        break;
    default:
        break;  // poly pressure: the notes it shapes are not played again
    }
}

void KTMIDICatchUp::rebuild()
{
    out_.clear();
    next_ = 0;
    for (std::size_t note = 0; note < kControls; ++note) {
        if (!release_.test(note))
            continue;
        Outgoing off;
        off.message.bytes = {static_cast<std::uint8_t>(kNoteOff | note / 128), static_cast<std::uint8_t>(note % 128), 0};
        off.message.length = 3;
        off.settles = Settles::note;
        off.index = static_cast<std::uint16_t>(note);
        out_.push_back(off);
    }
    const std::size_t firstValue = out_.size();
    const auto add = [&](const Message& message, Settles settles, std::size_t index, std::uint8_t rank = 0) {
        if (message.order != 0)
            out_.push_back({message, settles, static_cast<std::uint16_t>(index), rank});
    };
    for (std::size_t control = 0; control < kControls; ++control)
        add(controls_[control], Settles::control, control);
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
        const Program& program = programs_[channel];
        if (program.order != 0) {
            const auto status = static_cast<std::uint8_t>(channel);
            // The bank selects share their program change's place in the order and go right before it.
            if (program.bankMSB >= 0)
                add({{std::uint8_t(kControlChange | status), kBankSelectMSB, std::uint8_t(program.bankMSB)}, 3, program.order},
                    Settles::nothing, 0, 0);
            if (program.bankLSB >= 0)
                add({{std::uint8_t(kControlChange | status), kBankSelectLSB, std::uint8_t(program.bankLSB)}, 3, program.order},
                    Settles::nothing, 0, 1);
            add({{std::uint8_t(kProgramChange | status), program.program, 0}, 2, program.order}, Settles::program, channel, 2);
        }
        add(bends_[channel], Settles::bend, channel);
        add(pressures_[channel], Settles::pressure, channel);
    }
    // Orders are unique but for a program change and its bank selects (and a bank select caught up
    // on before, remembered in its program change's place), which rank breaks.
    std::sort(out_.begin() + static_cast<std::ptrdiff_t>(firstValue), out_.end(), [](const Outgoing& a, const Outgoing& b) {
        return a.message.order != b.message.order ? a.message.order < b.message.order : a.rank < b.rank;
    });
}

std::span<const std::uint8_t> KTMIDICatchUp::front() const
{
    const Message& message = out_[next_].message;
    return {message.bytes.data(), message.length};
}

void KTMIDICatchUp::pop()
{
    if (empty())
        return;
    const Outgoing& outgoing = out_[next_];
    switch (outgoing.settles) {
    case Settles::note:
        release_.reset(outgoing.index);
        break;
    case Settles::control:
        controls_[outgoing.index].order = 0;
        break;
    case Settles::program:
        programs_[outgoing.index].order = 0;
        break;
    case Settles::bend:
        bends_[outgoing.index].order = 0;
        break;
    case Settles::pressure:
        pressures_[outgoing.index].order = 0;
        break;
    case Settles::nothing:
        break;
    }
    // Handed like any other message, with its first place in the order: lost again, it is caught
    // up on again in that place.
    remember(outgoing.message);
    if (++next_ == out_.size()) {
        out_.clear();
        next_ = 0;
    }
}

void KTMIDICatchUp::clear()
{
    release_.reset();
    for (Message& control : controls_)
        control.order = 0;
    programs_.fill({});
    bends_.fill({});
    pressures_.fill({});
    out_.clear();
    next_ = 0;
    historyStart_ = 0;
    historyCount_ = 0;
}
