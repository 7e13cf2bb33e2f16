#pragma once
// A filter over lists of MIDI events: what it returns replaces what it was given. The default
// passes the list on unchanged.

#include <vector>

class MIDIEvent;

class MIDITransformer {
public:
    virtual ~MIDITransformer();

    virtual std::vector<MIDIEvent> transform(const std::vector<MIDIEvent>& eventList);
    // Which transformers count as the same one: by default only the transformer itself.
    virtual bool isEqualTo(const MIDITransformer& other) const { return this == &other; }
};
