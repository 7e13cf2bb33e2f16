/*
 * The base transformer hands back a copy of the list unchanged.
 */
#include "MIDITransformer.h"

#include "MIDIEvent.h"

MIDITransformer::~MIDITransformer() = default;

std::vector<MIDIEvent> MIDITransformer::transform(const std::vector<MIDIEvent>& eventList)
{
    return eventList;
}
