#pragma once
// A MIDI input on the ALSA sequencer through RtMidi: a sequencer client of its own with one input
// port, either published (a virtual destination) or subscribed to one source port. RtMidi is told to
// pass timing clock, MIDI time code and active sensing on (each counts as received) and to drop
// system exclusive.
// Limitation: system exclusive on ALSA is not counted as received. RtMidi joins a message's
// sequencer pieces until its end byte without bound, so a program that opens one and never ends it
// would grow our memory without end; RtMidi therefore never sees it.
//
// Thread: RtMidi calls back on its own input thread; the callback hands each message to the
// KTMIDIReceiveQueue, which delivers it to the receiver on the main thread. RtMidi stops and joins
// that thread when the port closes, which the destructor does before anything else goes.

#include "KTMIDIInput.h"
#include "KTMIDIReceiveQueue.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

class RtMidiIn;

class KTAlsaMidiInput : public KTMIDIInput {
public:
    // sourceDisplayName empty: a virtual destination named portName; otherwise an input subscribed
    // to the source shown as sourceDisplayName (displayName()). Null with why when it cannot be made.
    static std::unique_ptr<KTAlsaMidiInput> open(const QString& clientName, const QString& portName,
                                                 const QString& sourceDisplayName, std::int32_t uniqueID,
                                                 KTMIDIReceiver receiver, QString* why);
    // "client:port" of a port name as RtMidi lists it on ALSA ("client:port 128:0"): without the
    // client and port numbers, which change whenever the program that owns the port restarts.
    static QString displayName(const std::string& rtMidiPortName);
    ~KTAlsaMidiInput() override;

    QString name() const override { return portName_; }
    std::int32_t uniqueID() const override { return uniqueID_; }

    // What RtMidi reported through its error callback.
    struct Errors;

private:
    KTAlsaMidiInput(const QString& portName, std::int32_t uniqueID, KTMIDIReceiver receiver);

    QString portName_;
    std::int32_t uniqueID_;
    KTMIDIReceiveQueue queue_;
    std::unique_ptr<Errors> errors_;
    std::unique_ptr<RtMidiIn> in_;
};
