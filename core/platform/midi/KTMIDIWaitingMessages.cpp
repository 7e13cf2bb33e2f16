#include "KTMIDIWaitingMessages.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kPitchBend = 0xE0;

bool isChannelMessage(std::uint8_t status, std::uint8_t kind)
{
    return status >= 0x80 && status < 0xF0 && (status & 0xF0) == kind;
}

}  // namespace

KTMIDIWaitingMessages::KTMIDIWaitingMessages()
    : places_(kControlPlaces + kOrderedPlaces)
{
    freeOrdered_.reserve(kOrderedPlaces);
    for (std::size_t i = kOrderedPlaces; i > 0; --i)
        freeOrdered_.push_back(static_cast<std::int32_t>(kControlPlaces + i - 1));
}

KTMIDIWaitingMessages::Taken KTMIDIWaitingMessages::push(std::span<const std::uint8_t> message)
{
    if (message.empty() || message.size() > kMaxMessageBytes) {
        ++dropped_;
        return Taken::dropped;
    }
    const std::uint8_t status = message[0];
    const std::uint8_t channel = status & 0x0F;

    if (message.size() == 3 && (isChannelMessage(status, kControlChange) || isChannelMessage(status, kPitchBend))) {
        const std::int32_t control = isChannelMessage(status, kControlChange)
                                         ? channel * 128 + (message[1] & 0x7F)
                                         : 16 * 128 + channel;
        const bool replacing = places_[control].waiting;
        if (replacing)
            unlink(control);
        append(control, message);
        return replacing ? Taken::replaced : Taken::waiting;
    }

    const bool isNote = message.size() == 3 && (isChannelMessage(status, kNoteOn) || isChannelMessage(status, kNoteOff));
    const std::size_t note = isNote ? channel * 128 + (message[1] & 0x7F) : 0;
    // A note on of velocity 0 ends the note as a note off does.
    const bool noteOff = isNote && (isChannelMessage(status, kNoteOff) || message[2] == 0);
    const bool noteOn = isNote && !noteOff;
    if (noteOff && noteOnDropped_.test(note)) {
        noteOnDropped_.reset(note);
        ++dropped_;
        return Taken::dropped;
    }
    const std::size_t places = noteOff ? kOrderedPlaces : kOrderedPlaces - kNoteOffPlaces;
    if (orderedWaiting_ >= places) {
        if (noteOn)
            noteOnDropped_.set(note);
        ++dropped_;
        return Taken::dropped;
    }
    if (noteOn)
        noteOnDropped_.reset(note);
    const std::int32_t index = freeOrdered_.back();
    freeOrdered_.pop_back();
    ++orderedWaiting_;
    append(index, message);
    return Taken::waiting;
}

std::span<const std::uint8_t> KTMIDIWaitingMessages::front() const
{
    const Place& place = places_[head_];
    return {place.bytes.data(), place.length};
}

void KTMIDIWaitingMessages::pop()
{
    if (head_ == kNone)
        return;
    const std::int32_t index = head_;
    unlink(index);
    if (static_cast<std::size_t>(index) >= kControlPlaces) {
        freeOrdered_.push_back(index);
        --orderedWaiting_;
    }
    // Once nothing waits, the next message goes out at once, past push(): a note-off that answers
    // a dropped note-on may go that way, and a mark left behind would drop the note-off of a later,
    // sounding note. A note-off for a note that never sounded ends nothing.
    if (empty())
        noteOnDropped_.reset();
}

void KTMIDIWaitingMessages::dropAll()
{
    dropped_ += size_;
    while (!empty())
        pop();
}

void KTMIDIWaitingMessages::append(std::int32_t index, std::span<const std::uint8_t> message)
{
    Place& place = places_[index];
    std::copy(message.begin(), message.end(), place.bytes.begin());
    place.length = static_cast<std::uint8_t>(message.size());
    place.waiting = true;
    place.previous = tail_;
    place.next = kNone;
    if (tail_ != kNone)
        places_[tail_].next = index;
    else
        head_ = index;
    tail_ = index;
    ++size_;
}

void KTMIDIWaitingMessages::unlink(std::int32_t index)
{
    Place& place = places_[index];
    if (place.previous != kNone)
        places_[place.previous].next = place.next;
    else
        head_ = place.next;
    if (place.next != kNone)
        places_[place.next].previous = place.previous;
    else
        tail_ = place.previous;
    place.waiting = false;
    place.previous = place.next = kNone;
    --size_;
}
