#pragma once
// A MIDI input on JACK, driven through libjack directly: a JACK client of its own with one MIDI
// input port, either published for other programs to connect to (a virtual destination) or
// connected to one source port.
//
// RtMidi's JACK input is not used: it unregisters its port while the client is still active, so
// closing it can race its own process callback. This input deactivates its client first, which
// waits for a running process cycle to end, and only then closes it; once the destructor returns no
// JACK thread touches the input or its queue.
//
// Thread: the process callback runs on JACK's thread; it decodes each event and hands it to the
// KTMIDIReceiveQueue, which delivers it to the receiver on the main thread. Everything else: main thread.

#include "KTMIDIInput.h"
#include "KTMIDIReceiveQueue.h"
#include "KTMIDIResult.h"

#include <QString>
#include <QStringList>

#include <memory>

struct _jack_client;
struct _jack_port;

class KTJackMidiInput : public KTMIDIInput {
public:
    // A client named apart from clientName, which is the source's (KTJackClientNames), with an
    // input port named portName, active. Null with why when JACK refuses any step.
    static std::unique_ptr<KTJackMidiInput> open(const QString& clientName, const QString& portName,
                                                 std::int32_t uniqueID, KTMIDIReceiver receiver, QString* why);
    ~KTJackMidiInput() override;

    QString name() const override { return portName_; }
    std::int32_t uniqueID() const override { return uniqueID_; }
    // The port's full name ("client:port").
    QString fullPortName() const;

    // Connects the source port (full name) to this input.
    KTMIDIResult connectFrom(const QString& sourcePortName);

    // The full names of the MIDI ports of the JACK server that other programs read from (sources)
    // or write to (destinations), through a client of the caller's.
    static QStringList midiPorts(_jack_client* client, bool sources);

private:
    KTJackMidiInput(const QString& portName, std::int32_t uniqueID, KTMIDIReceiver receiver);
    static int process(unsigned int frames, void* input);

    QString portName_;
    std::int32_t uniqueID_;
    KTMIDIReceiveQueue queue_;
    _jack_client* client_ = nullptr;
    _jack_port* port_ = nullptr;
    double sampleRate_ = 0;
};
