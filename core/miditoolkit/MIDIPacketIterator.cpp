#include "MIDIPacketIterator.h"

#include "KTInputLimits.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"

#include <algorithm>

namespace {

// A peer can keep either happening; one line a second tells of it.
KTLogRateLimiter& sysExLog()
{
    static KTLogRateLimiter limiter;
    return limiter;
}

void abandon(MIDI::SysExState& sysEx, const char* why)
{
    const std::size_t held = sysEx.incomingSysEx.size();
    sysEx.isReceivingSysEx = false;
    sysEx.incomingSysEx.clear();
    sysExLog().write([&](const QString& more) {
        qCWarning(lcMidi).noquote() << "MIDI input: dropping a system-exclusive message of" << held << "bytes:" << why
                                    << more;
    });
}

}  // namespace

std::uint8_t MIDIPacketIterator::read()
{
    const std::uint8_t byte = position_ < MIDIPacket::kCapacity ? packet_.data[position_] : 0;
    ++position_;
    return byte;
}

std::optional<MIDIEvent> MIDIPacketIterator::next()
{
    const std::span<const std::uint8_t> bytes = packet_.bytes();
    if (position_ >= bytes.size())
        return std::nullopt;

    if (sysEx_->isReceivingSysEx) {
        // The message goes on with data bytes up to its 0xF7. Any other status byte means the sender
        // gave it up: it is dropped and the messages from that byte on are read as usual.
        const auto rest = bytes.subspan(position_);
        const auto status = std::find_if(rest.begin(), rest.end(), [](std::uint8_t byte) { return byte & 0x80; });
        const bool ends = status != rest.end() && *status == MIDISystemCommand::sysExEnd;
        const auto piece = std::span(rest.begin(), ends ? status + 1 : status);
        if (sysEx_->incomingSysEx.size() + piece.size() > KTInputLimits::kMaxSysExMessage) {
            abandon(*sysEx_, "longer than the limit");
            position_ = bytes.size();
            return std::nullopt;
        }
        sysEx_->incomingSysEx.insert(sysEx_->incomingSysEx.end(), piece.begin(), piece.end());
        position_ += piece.size();
        if (ends) {
            sysEx_->isReceivingSysEx = false;
            return MIDIEvent(sysEx_->incomingSysEx, packet_.timeStamp);
        }
        if (status == rest.end())
            return std::nullopt;
        abandon(*sysEx_, "another message came before its end");
    }

    const std::size_t start = position_;
    const std::uint8_t status = read();
    if (const std::optional<MIDIStatusType> kind = MIDIStatusType::from(status)) {
        std::uint8_t message[3] = {status, 0, 0};
        for (int i = 1; i < kind->length(); ++i)
            message[i] = read();
        return MIDIEvent(std::span(message, static_cast<std::size_t>(kind->length())));
    }
    switch (status) {
    case MIDISystemCommand::timeCodeQuarterFrame:
    case MIDISystemCommand::songSelect: {
        const std::uint8_t message[] = {status, read()};
        return MIDIEvent(message);
    }
    case MIDISystemCommand::songPosition: {
        const std::uint8_t first = read();
        const std::uint8_t message[] = {status, first, read()};
        return MIDIEvent(message);
    }
    case MIDISystemCommand::sysEx:
    case MIDISystemCommand::tuneRequest:
    case MIDISystemCommand::sysExEnd:
    case MIDISystemCommand::clock:
    case MIDISystemCommand::start:
    case MIDISystemCommand::continue_:
    case MIDISystemCommand::stop:
    case MIDISystemCommand::activeSensing:
    case MIDISystemCommand::sysReset: {
        // Read where the message stands, not from the packet's first byte, so that nothing before
        // it comes out twice.
        std::size_t after = 0;
        MIDIEvent event = MIDIEvent::fromPacketAt(packet_, start, *sysEx_, after);
        position_ = after;
        return event;
    }
    default:
        // A data byte without a status, or an undefined status: nothing more can be read here.
        position_ = bytes.size();
        return std::nullopt;
    }
}
