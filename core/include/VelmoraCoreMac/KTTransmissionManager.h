#pragma once
// What the container-change handling needs of a MIDI sender: the four messages a range container
// maps to. Numbers are as the mapping gives them (machine words); the sender brings them into MIDI
// range. KTCentralTransmissionManager is the sender of the running system.

#include "VelmoraCoreMacExport.h"

#include <QtGlobal>

class VELMORA_EXPORT KTTransmissionManager {
public:
    virtual ~KTTransmissionManager() = default;

    virtual void broadcastController(quint64 controller, quint64 value, quint64 channel) = 0;
    virtual void broadcastNote(quint64 note, quint64 velocity, quint64 channel) = 0;
    virtual void broadcastProgramChange(quint64 program, quint64 channel) = 0;
    // The 14-bit bend value is lsb + 128 × msb.
    virtual void broadcastPitchBendWithChannel(quint64 channel, quint64 lsb, quint64 msb) = 0;
};
