#pragma once
// The outcome of one MIDI port-layer operation: success, or a failure with a kind and a text that
// can be shown to a person. Success carries no text, so returning it allocates nothing.

#include "VelmoraCoreMacExport.h"

#include <QString>

class VELMORA_EXPORT KTMIDIResult {
public:
    enum class Code {
        success,
        // The client was never started or could not be started.
        clientNotStarted,
        // No MIDI system could be reached (no ALSA sequencer, no JACK server).
        unavailable,
        // The unique ID asked for cannot be given to a new endpoint (another one carries it).
        uniqueIDNotAvailable,
        // The MIDI system refused to create the endpoint.
        endpointCreationFailed,
        // The message did not go out.
        sendFailed,
        // The message did not go out and found no place to wait either (the output is flooded while
        // the MIDI system takes nothing); the output logs how many, rate-limited, so callers need
        // not print a line each.
        sendDropped,
    };

    KTMIDIResult() = default;
    static KTMIDIResult failure(Code code, const QString& description) { return KTMIDIResult(code, description); }
    // A send the output took but could not hand to the MIDI system yet: the message waits in the
    // output and goes out as soon as the system takes messages again (a success).
    static KTMIDIResult waiting()
    {
        KTMIDIResult result;
        result.waiting_ = true;
        return result;
    }

    bool succeeded() const { return code_ == Code::success; }
    // A success whose message has not gone out yet.
    bool isWaiting() const { return waiting_; }
    explicit operator bool() const { return succeeded(); }
    Code code() const { return code_; }
    // Empty on success.
    const QString& errorDescription() const { return description_; }

private:
    KTMIDIResult(Code code, const QString& description) : code_(code), description_(description) {}

    Code code_ = Code::success;
    bool waiting_ = false;
    QString description_;
};
