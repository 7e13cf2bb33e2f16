#pragma once
// Told by a real-time listener when the transport starts, stops or continues.

class MIDISystemRealTimeListener;

class MIDISystemRealTimeObserver {
public:
    virtual ~MIDISystemRealTimeObserver() = default;
    virtual void startSRT(MIDISystemRealTimeListener& listener) = 0;
    virtual void stopSRT(MIDISystemRealTimeListener& listener) = 0;
    virtual void continueSRT(MIDISystemRealTimeListener& listener) = 0;
    // Which observers a removal takes away: by default only this one.
    virtual bool isEqualTo(const MIDISystemRealTimeObserver& other) const { return this == &other; }
};
