/*
 * Holds MIDI messages waiting to be sent in places made once, linked in the order they were taken.
 * Plain controller values and pitch bends each have one place per channel and controller: a newer
 * value replaces the one waiting and moves to the tail, unless an ordered message on its channel
 * came between them, in which case both wait. Every other message takes an ordered place from a
 * free stack, a few of which only note-offs may use. With no place left the message is dropped and
 * counted, and the note-off answering a dropped note-on is dropped too; front() and pop() take
 * from the head.
 */
#include "KTMIDIWaitingMessages.h"

#include "KTMIDIStatusBytes.h"

#include <algorithm>

namespace {

using namespace KTMIDIStatusBytes;

bool isChannelMessage(std::uint8_t status, std::uint8_t kind)
{
    return isChannelStatus(status) && (status & 0xF0) == kind;
}

}  // namespace

// Ordered places follow the control places in places_; the free stack is filled from the highest
// index down, so the first one taken is kControlPlaces.
KTMIDIWaitingMessages::KTMIDIWaitingMessages(std::size_t orderedPlaces)
    : orderedPlaces_(orderedPlaces), places_(kControlPlaces + orderedPlaces), newest_(kControlPlaces, kNone)
{
    freeOrdered_.reserve(orderedPlaces_);
    for (std::size_t i = orderedPlaces_; i > 0; --i)
        freeOrdered_.push_back(static_cast<std::int32_t>(kControlPlaces + i - 1));
}

KTMIDIWaitingMessages::Taken KTMIDIWaitingMessages::push(std::span<const std::uint8_t> message, std::uint64_t tag)
{
    if (message.empty() || message.size() > kMaxMessageBytes) {
        ++dropped_;
        return Taken::dropped;
    }
    const std::uint8_t status = message[0];
    const std::uint8_t channel = status & 0x0F;

    if (message.size() == 3) {
        // A value is keyed by channel and controller, e.g. controller 7 on channel 2 is 2 * 128 +
        // 7 = 263; pitch bends take the 16 keys after the 16 * 128 controllers, one per channel.
        if (isChannelMessage(status, kControlChange) && !isOrderedController(message[1] & 0x7F))
            return pushValue(channel * 128 + (message[1] & 0x7F), channel, message, tag);
        if (isChannelMessage(status, kPitchBend))
            return pushValue(16 * 128 + channel, channel, message, tag);
    }

    const bool isNote = message.size() == 3 && (isChannelMessage(status, kNoteOn) || isChannelMessage(status, kNoteOff));
    const std::size_t note = isNote ? channel * 128 + (message[1] & 0x7F) : 0;
    // A note on of velocity 0 ends the note as a note off does.
    const bool noteOff = isNote && (isChannelMessage(status, kNoteOff) || message[2] == 0);
    const bool noteOn = isNote && !noteOff;
    // The note never went out, so its note-off is dropped as well, and the mark is cleared.
    if (noteOff && noteOnDropped_.test(note)) {
        noteOnDropped_.reset(note);
        ++dropped_;
        return Taken::dropped;
    }
    // Note-offs may use every ordered place; everything else leaves kNoteOffPlaces for them, so a
    // full queue can still end the notes it holds.
    const std::int32_t index = takeOrderedPlace(noteOff);
    if (index == kNone) {
        if (noteOn)
            noteOnDropped_.set(note);
        ++dropped_;
        return Taken::dropped;
    }
    // A note-on that gets a place clears an earlier mark for the same note, so its own note-off is
    // kept.
    if (noteOn)
        noteOnDropped_.reset(note);
    // pushValue() compares this per-channel count with the one stored beside a waiting value to
    // tell whether an ordered message came after it.
    if (isChannelStatus(status))
        ++orderedTaken_[channel];
    // Ordered places carry no control, so pop() leaves newest_ alone for them.
    places_[index].control = kNone;
    append(index, message, tag);
    return Taken::waiting;
}

KTMIDIWaitingMessages::Taken KTMIDIWaitingMessages::pushValue(std::int32_t control, std::uint8_t channel,
                                                              std::span<const std::uint8_t> message, std::uint64_t tag)
{
    const std::int32_t newest = newest_[control];
    // E.g. a volume waits, then a sustain on the same channel raises orderedTaken_; the next
    // volume must not replace the first, or it would jump ahead of the pedal.
    const bool orderedBehind = newest != kNone && places_[newest].orderedBefore != orderedTaken_[channel];
    std::int32_t index = newest;
    // Nothing waiting: the control's own place. Something waiting and nothing ordered since: that
    // place is reused. An ordered message since: a second place, the control's own if free, else
    // an ordered one.
    if (newest == kNone)
        index = control;  // none of its values waits, so its own place is free
    else if (orderedBehind)
        index = places_[control].waiting ? takeOrderedPlace(false) : control;
    if (index == kNone) {
        // No place of its own is left: the fader's last value must still go out, so it replaces
        // the newest one after all.
        ++dropped_;
        index = newest;
    }
    const bool replacing = index == newest;
    // Replacing moves the value to the tail; e.g. volumes 10, 20, 30 with nothing ordered between
    // leave only 30 waiting.
    if (replacing)
        unlink(newest);
    places_[index].control = control;
    places_[index].orderedBefore = orderedTaken_[channel];
    append(index, message, tag);
    newest_[control] = index;
    return replacing ? Taken::replaced : Taken::waiting;
}

std::int32_t KTMIDIWaitingMessages::takeOrderedPlace(bool noteOff)
{
    // E.g. with 8 ordered places and kNoteOffPlaces 2, other messages are refused once 6 are
    // taken, note-offs only once all 8 are.
    const std::size_t places = noteOff ? orderedPlaces_ : orderedPlaces_ - kNoteOffPlaces;
    if (orderedPlacesTaken_ >= places)
        return kNone;
    const std::int32_t index = freeOrdered_.back();
    freeOrdered_.pop_back();
    ++orderedPlacesTaken_;
    return index;
}

std::span<const std::uint8_t> KTMIDIWaitingMessages::front() const
{
    // Only valid while something waits, when head_ names a linked place.
    const Place& place = places_[head_];
    return {place.bytes.data(), place.length};
}

void KTMIDIWaitingMessages::pop()
{
    if (head_ == kNone)
        return;
    const std::int32_t index = head_;
    unlink(index);
    const std::int32_t control = places_[index].control;
    // A newer value of the same control may sit in another place, so newest_ is cleared only when
    // it still names this one.
    if (control != kNone && newest_[control] == index)
        newest_[control] = kNone;
    // Only ordered places go back on the free stack; a control place is free again once unlink()
    // has cleared waiting.
    if (static_cast<std::size_t>(index) >= kControlPlaces) {
        freeOrdered_.push_back(index);
        --orderedPlacesTaken_;
    }
    // Once nothing waits, the next message goes out at once, past push(): a note-off that answers
    // a dropped note-on may go that way, and a mark left behind would drop the note-off of a later,
    // sounding note. A note-off for a note that never sounded ends nothing.
    if (empty())
        noteOnDropped_.reset();
}

void KTMIDIWaitingMessages::dropAll()
{
    // Counted before popping, since pop() lowers size_; each pop also frees its place and clears
    // newest_ and, at the end, the note marks.
    dropped_ += size_;
    while (!empty())
        pop();
}

void KTMIDIWaitingMessages::append(std::int32_t index, std::span<const std::uint8_t> message, std::uint64_t tag)
{
    Place& place = places_[index];
    // The bytes are copied, so the caller's span need not outlive push().
    std::copy(message.begin(), message.end(), place.bytes.begin());
    place.length = static_cast<std::uint8_t>(message.size());
    place.tag = tag;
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
    // pushValue() reads waiting to know whether a control's own place is still taken.
    place.waiting = false;
    place.previous = place.next = kNone;
    --size_;
}
