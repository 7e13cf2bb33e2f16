#pragma once
// What a stream of channel messages leaves a General MIDI synthesizer in: the notes that sound, the
// switches, every other controller's value, the registered and non-registered parameters, the bank
// and program, pitch bend and channel pressure, per channel. Two readers of one source that end in
// equal states heard the same music as far as what sounds on from then on goes, whatever each got
// twice or in a different order on the way (a repeated value, a note off for a note that had ended).
// Tests compare the state a reader that lost part of a stream was brought back to with that of one
// that lost nothing, made with the same behaviour.
//
// As a synthesizer takes them (both behaviours):
// - a note sounds from its note on (velocity above 0) until its note off, or, while the sustain
//   pedal (64) is down, until the pedal goes up; sostenuto (66), as it goes down, holds the keys down
//   then until it goes up (its repeat while down changes nothing); all sound off (120) ends every
//   note, all notes off (123) and the mode messages (124-127) every note no pedal holds;
// - the switches 64-69 are on or off (64 and above is on), whatever value said so;
// - portamento control (84) is a one-shot: the key that the channel's next note on glides from, kept
//   until that note on takes it (a note off or a velocity of 0 does not);
// - a coarse value (controllers 1-31) sets its fine value (its LSB, 33-63) to 0, as MIDI 1.0 asks of
//   a receiver; a fine value nothing sent is 0;
// - 101/100 select a registered parameter, 99/98 a non-registered one (the last of them written
//   decides which kind is selected); 127/127 is the null parameter, which takes no data. Neither the
//   selection nor the data entry controllers count as "other controllers". Selecting the null
//   parameter and having selected none (after a reset) are the same: data entry then changes nothing
//   either way. A byte of a parameter's value that nothing set counts as 0 for a step, and stays as
//   nothing set where the step leaves it at 0 (the synthesizer's own value for it stays);
// - bank select 0/32 are registers; a program change keeps the bank in effect when it came;
// - reset all controllers (121) resets the pedals, modulation, expression, bend, pressure and the
//   selection; program, bank, volume and pan stay;
// - polyphonic key pressure counts for a key while it sounds; a note on begins without;
// - system messages and anything shorter than its status needs leave the state as it is.
//
// Where the two differ:
// - pianoLike, MIDI's rules as the recommended practice has them. Sostenuto going up while the
//   sustain pedal is down passes the notes it held to the sustain pedal; a note struck again while
//   sostenuto holds it is held by it no more. Data entry (6: MSB, 38: LSB) and increment/decrement
//   (96/97: the 14-bit value by one) change the selected parameter. 121 leaves every other
//   controller, switches 68 and 69 and the parameters' values as they are.
// - fluidSynthLike, FluidSynth 2.3's rules, as seen on Debian's libfluidsynth3 2.3.1. Sostenuto going
//   up ends what it held whatever the sustain pedal does; a key it holds that is let go while both
//   pedals are down is held by sostenuto only, so too one that all notes off or a mode message ends
//   (FluidSynth sends each voice through its note off); a key it holds that is struck again stays held by it
//   (the older voice rings on under it, or the new one takes its place). A parameter is set only at
//   CC 6, to that value and the channel's last CC 38 (the data entry LSB, whatever parameter it came
//   for), which is part of the state; increments and decrements are ignored. CC 99 sets CC 98 to 0.
//   121 also zeroes the data entry LSB, the fine and coarse tunes (RPN 0/1, 0/2) and every controller
//   below 120 but bank, volume, balance, pan, the sound controllers (70-79) and the effects depths
//   (91-95); switches 68 and 69 go off too.
//   Not modelled: FluidSynth's repeat of a sostenuto down holds the keys down then as well (it takes
//   the voices begun before it); it reads only some parameters (RPN 0/0-0/4, NRPN 120/x), some of them
//   by their MSB alone, where this keeps every parameter's value whole.
//
// Qt Core only: the real-stack checks build it as well as the unit tests.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class SynthesizerState {
public:
    enum class Behaviour { pianoLike, fluidSynthLike };

    explicit SynthesizerState(Behaviour behaviour = Behaviour::pianoLike) : behaviour_(behaviour) {}
    // What a stream of messages leaves a synthesizer in.
    static SynthesizerState of(const QList<QByteArray>& messages, Behaviour behaviour = Behaviour::pianoLike);
    // One channel message: status byte with the channel, then its data bytes.
    void apply(const QByteArray& channelMessage);

    bool operator==(const SynthesizerState& other) const;
    bool operator!=(const SynthesizerState& other) const { return !(*this == other); }
    // What differs, channel by channel, as "channel 1: sounding notes 60 62 / 60; ..." (this state's
    // value first); empty when equal.
    QString differences(const SynthesizerState& other) const;
    // The whole state, in the same words, for a log: only what differs from a channel that received
    // nothing.
    QString describe() const;

    // Keys sounding on a channel (0-15), for tests that ask only that.
    QSet<int> soundingNotes(int channel) const;
    // Whether a key is down (struck and not let go), a pedal aside.
    bool isDown(int channel, int key) const { return channels_[channel].held.contains(key); }
    // The key as on a channel that never heard it, for a comparison that leaves out what no repair
    // can mend.
    void forget(int channel, int key);
    // Parameters that other never set, as on a channel that never heard them.
    void forgetParametersNotSetIn(const SynthesizerState& other);
    // A registered parameter, as on a channel that never heard it.
    void forgetRegisteredParameter(int channel, int msb, int lsb);
    // What a fluidSynthLike reset all controllers zeroes and a pianoLike one keeps (controllers,
    // switches 68 and 69, the tunes, the data entry LSB), as on a channel that heard such a reset:
    // for a comparison that leaves out a reset a repair could not send.
    void forgetWhatAResetZeroes(int channel);

private:
    enum class ParameterKind { none, registered, nonRegistered };
    // A parameter's number: kind, MSB, LSB.
    using ParameterNumber = std::array<int, 3>;
    // A parameter's value: MSB and LSB, -1 where nothing set it.
    using ParameterValue = std::array<int, 2>;

    struct Channel {
        bool operator==(const Channel& other) const = default;

        // Keys down; keys up but held by the sustain pedal; notes sostenuto holds (down when it went
        // down, and sounding).
        QSet<int> held;
        QSet<int> sustained;
        QSet<int> sostenuto;
        // Switches 64-69 that are on.
        QSet<int> switchesOn;
        QMap<int, int> controllers;
        int registeredMSB = 127;
        int registeredLSB = 127;
        int nonRegisteredMSB = 127;
        int nonRegisteredLSB = 127;
        ParameterKind selected = ParameterKind::none;
        QMap<ParameterNumber, ParameterValue> parameters;
        int bankMSB = -1;
        int bankLSB = -1;
        // Program, and the bank MSB and LSB in effect when it came; -1: none.
        std::array<int, 3> program{-1, -1, -1};
        // The data entry LSB a fluidSynthLike channel sets parameters with (0 in a pianoLike one).
        int dataEntryLSB = 0;
        int bend = 8192;
        int pressure = 0;
        // Poly pressure by key, as last sent while the key sounded.
        QMap<int, int> polyPressure;
    };

    void controlChange(Channel& channel, int controller, int value) const;
    void dataEntry(Channel& channel, int controller, int value) const;
    void resetAllControllers(Channel& channel) const;
    // FluidSynth's reset zeroes every controller below 120 but these.
    static bool keptByFluidSynthsReset(int controller);
    static void zeroAsFluidSynthsReset(Channel& channel);
    void releaseSostenuto(Channel& channel) const;
    static bool sounds(const Channel& channel, int key);
    // The channel as it sounds from now on: the selection as what data entry would change, and the
    // poly pressure of the keys that sound.
    static Channel heard(const Channel& channel);
    static std::optional<ParameterNumber> selectedParameter(const Channel& channel);
    // Each aspect of a channel that is not as on a channel that received nothing, by name
    // ("controller 7") with its value in words.
    static QList<QPair<QString, QString>> aspects(const Channel& received);

    Behaviour behaviour_;
    std::array<Channel, 16> channels_{};
};
