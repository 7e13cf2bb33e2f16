#pragma once
// What a reader gets after the MIDI system threw its queue away, or may have: the state it is to be
// in, never the messages it lost. On the ALSA sequencer a reader whose input queue overflowed loses,
// at its next read, everything it had not read yet; the sender learns of the overflow (its event is
// refused) but not how much the reader had read. So the repair is made of messages that do no harm
// when the reader had them already, or gets them twice.
//
// The rule. The object keeps the state a synthesizer is in after every message handed to the reader,
// and what changed since the reader was last known to have had everything (hadEverything()). A
// repair sends what changed since, as it is when each of its messages is handed (a newer value that
// reached the reader another way is never undone), per channel in this order:
// - the program in the bank it was chosen in, then the bank selected now;
// - where a reset all controllers came since: what changed before it that the recommended practice
//   keeps through it (controllers; parameters whose last MSB came before it), then the reset itself,
//   so that a synthesizer whose reset does more (FluidSynth's zeroes most controllers, the data entry
//   LSB and the tunes) ends as one that lost nothing. Twice it does no harm: all that changed after it
//   is sent after it. It goes only while no pedal holds a note it would end, nor sostenuto keys it
//   would not catch again; else the values it reset go instead. A message the reader takes meanwhile
//   (a note struck, a pedal lifted) that lets it go sends the channel's pass back to what goes
//   before it; once it went, what it chose holds for the rest of the pass, and it goes at most once
//   a pass: a data entry the reader takes sends the pass back to the parameters before its stage,
//   and the reset does not go again (it would end a note a pedal now holds); the parameters whose
//   MSB came before it go after its stage then, a tune among them as one a reset zeroed. A reset the
//   reader takes is the stream's own: the repair's is chosen anew;
// - each other controller's value (portamento control, CC 84, a one-shot, only while no note on has
//   taken it: after its note it would arm a glide the reader never asked for); pitch bend; channel
//   pressure;
// - each registered or non-registered parameter set or stepped: its number, its last data entry, then
//   the net count of increments or decrements that moved it since that entry, so that it ends where
//   it was whatever a step does to it. By MIDI's rules each data entry byte sets its byte of the
//   value; some synthesizers (FluidSynth) set the value only at the MSB, with the channel's last LSB
//   whatever parameter that came for, and ignore steps. So the entry is made for both: the LSB the
//   MSB found, the MSB, the steps that carried the MSB on before the last entry (each from the LSB's
//   end), then the LSB that entry left; an MSB alone with the LSB it found put in while the null
//   parameter is selected; no MSB that the stream never sent: where no data entry set the MSB, the
//   LSB as it is now and no steps, as the MSB is what steps made of it, which a reader that had them
//   has already (the steps again would carry it on once more). Then the data entry LSB as the stream
//   left it (while the null parameter is selected), and the parameter selected now (the null one
//   included; an NRPN number's bytes in the order the stream wrote them, as FluidSynth's CC 99 zeroes
//   CC 98);
// - a note off for every key touched since that is neither down nor held by a pedal, before the
//   pedals, so that a pedal the reader missed going down does not catch it; while nothing rings
//   under a sustain pedal that is down, the pedal is lifted before these note offs (so that a note
//   released before a lift the reader missed ends too), and every later pass puts it down again;
// - sostenuto where it is to be up, before the sustain pedal goes down (a piano-like synthesizer
//   hands what it held to that pedal); the other switches (sustain, portamento, soft, legato, hold 2);
//   a note off for every key touched since that the sustain pedal alone holds; sostenuto where it is
//   to be down, after them, so that it does not catch them; a note off for every key touched since
//   that sostenuto holds (a key the reader still has down is caught as it is to be);
// - local control and the mode messages, while no key is down (they end the keys that are);
// - the poly pressure of the notes sounding.
// All sound off, all notes off and the mode messages become the note offs. Sostenuto holds the keys
// that are down when it goes down; a repeat while it is down changes nothing.
//
// A message the reader missed while a repair is under way repairs its channel again from that
// channel's start. A message it took meanwhile (one that passes through a kernel client) is part of
// the state; where its meaning depends on what the repair has not yet brought back, that part goes
// again after it: a data entry before the parameter's number (every parameter of the channel, as the
// reader may have set any of them; so too after a loss, for a data entry it took before), a bank or
// program in the middle of the program's messages, a reset after the values that go before one, a
// parameter's number or a reset in the middle of the parameters, a note or a pedal in the middle of
// the note offs and pedals. Those groups go whole where the reader's queue has room for them
// (groupSize()).
//
// What a repair cannot mend: a note whose note on was lost is not struck late, whether its key is down
// or only a pedal holds it; a note released before or after a lift of its pedal that the reader
// missed rings on, until the pedal next goes up, when other notes ring under it now (a lift would cut
// them; sostenuto is never lifted, so under it the note rings on whatever else does); so too a note
// ended by an all sound off the reader lost while a pedal held it; in a piano-like synthesizer, a note
// that sostenuto holds, struck again in the lost stretch and let go, rings on under it; sostenuto put
// down by a repair holds the keys down in the reader then, where a key struck after it went down was
// not held; a byte of a parameter's value that no data entry set, so a parameter only ever stepped,
// and in a reader that missed steps that moved it, an MSB that only steps set; a portamento control
// the reader took whose note on it lost stays armed for its next note;
// past kParameters parameters of a channel, the one used longest ago. A message handed between a loss
// and the repair (another program's overflow is seen only at the next read of its count; behind a
// kernel client, until the repair went) meets the reader's state without what it lost: a data entry
// while the reader has another parameter selected than a reader that lost nothing, or half of one
// lost, sets that parameter (one that never existed, as RPN 127/2), which is set back only where its
// value is known here (not one this output never set, one whose number is made of halves of two, nor
// a tune a reset zeroed); behind a kernel client, a note off that passes on while the reader's pedal
// is not as it is to be ends or holds the note the other way, until the pedal next goes up, and a
// sostenuto down, an all notes off or a mode message that passes on while the reader still has down
// a key whose release it lost catches or leaves it the other way; a group larger than the reader's
// whole queue goes in parts.
//
// Where no order is right for a synthesizer that follows MIDI's rules (piano-like) and one that
// follows FluidSynth's alike, MIDI's rules win but for the tunes:
// - a reset all controllers that does not go, as a pedal holds a note it would end (also one let go
//   under the pedal while the repair is under way, after what goes before the reset went): the values
//   MIDI's reset leaves go, so the controllers, tunes and data entry LSB a FluidSynth-like reset
//   zeroes are as MIDI has them;
// - a tune (RPN 0/1, 0/2) that a reset came after since its last MSB: only its LSB goes again, as its
//   MSB or a step would set it again where that reset zeroed it; by MIDI's rules its steps since are
//   not repaired;
// - a data entry after an NRPN number selected by its MSB alone: by MIDI's rules it sets the
//   parameter with the LSB written before, by FluidSynth's with LSB 0; the repair brings back the
//   former;
// - a repeat of sostenuto down catches, in FluidSynth, the keys down then too: where a repair puts
//   sostenuto down, a reader that had it down already holds keys struck after it went down.
//
// I/O-free; one thread. About 9.5 KB per reader, all made with the object: nothing is allocated per
// message, and a message handed costs a few stores.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>

class KTMIDICatchUp {
public:
    // Parameters (registered or not) a channel remembers the value of.
    static constexpr std::size_t kParameters = 8;

    // The reader took this message (one it was sent, not one of the repair).
    void handed(std::span<const std::uint8_t> message);
    // This message was meant for the reader, which may never get it: a repair brings it the state the
    // message leaves (it starts one, or repairs the message's channel again when one is under way).
    void missed(std::span<const std::uint8_t> message);
    // The reader has everything it was handed: a repair from now on covers only what comes later.
    void hadEverything();
    // What another reader was handed becomes what this one was; all of it is to be repaired (what
    // this one had of it is not known).
    void takeState(const KTMIDICatchUp& from);
    // The reader's queue was thrown away, or may have been: a repair of all that changed since it last
    // had everything begins (again from its start when one was under way).
    void lost();

    // Whether a key of a channel is held down (struck, and not let go) in the state it keeps.
    bool down(std::uint8_t channel, std::uint8_t key) const { return channels_[channel & 0x0F].down.test(key & 0x7F); }
    // Whether nothing (more) is to be repaired.
    bool empty();
    // Messages the repair still holds; counted, for tests and figures.
    std::size_t size() const;
    // The messages of the group that front() begins (0 when front() is in the middle of one, 1 when it
    // is in none): the banks and program; the parameters and the selection after them; the note offs
    // and the pedals. A message that passes between two of a group (through a kernel client) can land
    // where neither it nor the group means to go: a data entry while the reader's registers hold
    // another parameter's number, or half of one, sets that parameter; a pedal that goes up between the
    // note offs and the pedals leaves a note down that no stage ends any more.
    std::size_t groupSize();
    // The repair's next message, made from the state now; only when not empty. Valid until the next
    // call.
    std::span<const std::uint8_t> front();
    // The reader took front(), or never will (it declined it).
    void pop();
    // A message whose repeat, alone or early, does no harm: front(), or while nothing is to be
    // repaired a note off for a key that does not sound.
    std::span<const std::uint8_t> probe();
    // No repair (what waited for the reader is dropped); the state stays.
    void clear();

private:
    enum class Stage : std::uint8_t {
        program,
        controllersBefore,
        parametersBefore,
        reset,
        controllers,
        bend,
        pressure,
        parameters,
        selection,
        lift,
        noteOffs,
        sostenutoUp,
        switches,
        sustainedOffs,
        sostenutoDown,
        heldOffs,
        modes,
        polyPressure,
        end,
    };
    enum class Selected : std::uint8_t { none, registered, nonRegistered };
    // The repair's reset all controllers in a pass of a channel: not gone; gone as the pass last crossed
    // its stage; gone at an earlier crossing, the pass sent back before its stage since (by a data entry
    // the reader took). Then it does not go again: the parameters whose MSB came before it go after its
    // stage, a tune among them as one the reader's reset zeroed, and the data entry LSB the reset left is
    // not counted on.
    enum class ResetGone : std::uint8_t { no, atThisCrossing, earlier };
    static constexpr std::uint8_t kUnset = 0xFF;

    struct Parameter {
        Selected kind = Selected::none;  // none: the place is free
        std::uint8_t msb = 0;
        std::uint8_t lsb = 0;
        // The value now, as a synthesizer keeps it (kUnset: no data entry set that byte), and as the
        // last data entry left it; the net steps since that entry, the data byte each step came with.
        std::array<std::uint8_t, 2> value{kUnset, kUnset};
        std::array<std::uint8_t, 2> entry{kUnset, kUnset};
        // The value as a synthesizer that sets a parameter only at the data entry MSB has it: that MSB
        // and the channel's data entry LSB then (kUnset: no MSB came).
        std::array<std::uint8_t, 2> taken{kUnset, kUnset};
        bool entered = false;
        // Its last MSB came before the channel's last reset all controllers (what came after is sent
        // before a reset the repair sends too: that reset keeps or zeroes it all as the stream's did).
        bool msbBeforeReset = false;
        // A tune (RPN 0/1, 0/2) that a reset all controllers came after its last MSB: some
        // synthesizers' reset zeroed it.
        bool zeroed = false;
        bool stepped = false;
        std::int16_t steps = 0;
        std::uint8_t incrementData = 0;
        std::uint8_t decrementData = 0;
        bool changed = false;
        std::uint32_t used = 0;
    };

    struct Channel {
        std::array<std::uint8_t, 128> controllers{};
        std::array<std::uint8_t, 128> polyPressure{};
        std::bitset<128> controllerChanged;
        std::bitset<128> polyChanged;
        // Controllers changed before the last reset all controllers (since the reader last had
        // everything) whose values that reset keeps by the recommended practice; not in
        // controllerChanged unless changed again after it.
        std::bitset<128> beforeReset;
        // Keys down; keys up but held by the sustain pedal; notes sostenuto holds (down when it went
        // down, and sounding); keys that went down or up since the reader last had everything.
        std::bitset<128> down;
        std::bitset<128> sustained;
        std::bitset<128> latched;
        std::bitset<128> touched;
        std::array<Parameter, kParameters> parameters{};
        std::uint8_t bankMSB = kUnset;
        std::uint8_t bankLSB = kUnset;
        std::uint8_t program = kUnset;
        std::uint8_t programBankMSB = kUnset;
        std::uint8_t programBankLSB = kUnset;
        std::array<std::uint8_t, 2> registered{127, 127};
        std::array<std::uint8_t, 2> nonRegistered{127, 127};
        Selected selected = Selected::none;
        // The last CC 38, whatever parameter it came for (0 after a reset, as at the start): what a
        // synthesizer that sets a parameter only at the MSB sets it with.
        std::uint8_t dataEntryLSB = 0;
        // The NRPN number's MSB was written after its LSB (a synthesizer may zero the LSB at the MSB).
        bool nonRegisteredMSBLast = false;
        // The last omni (124, 125) and mono/poly (126, 127) message's controller; 0: none.
        std::uint8_t omni = 0;
        std::uint8_t mono = 0;
        std::uint8_t pressure = 0;
        std::uint16_t bend = 8192;
        bool programChanged = false;
        bool bankChanged = false;
        bool selectionChanged = false;
        bool bendChanged = false;
        bool pressureChanged = false;
        bool dataEntryLSBChanged = false;
        // A reset all controllers came since the reader last had everything.
        bool reset = false;
        // Whether the repair's reset all controllers went in this pass of the channel: what went
        // before it and what goes after it were chosen by that, for the rest of the pass.
        ResetGone resetGone = ResetGone::no;
    };

    // What brings a parameter back before its steps: its number and its entry, as controllers and
    // values; the data entry LSB they leave (kUnset: none).
    struct Entry {
        std::array<std::array<std::uint8_t, 2>, 6> head{};
        std::uint8_t headSize = 0;
        // Steps that carry the MSB from the one sent to the one the last entry found: each an LSB at
        // the end it carries from, then the step; then the LSB (kUnset: none).
        std::uint8_t carries = 0;
        bool up = false;
        std::uint8_t lsb = kUnset;
        std::uint8_t lsbLeft = kUnset;
        // The net steps since the last entry go after it.
        bool stepsFollow = true;

        std::size_t size() const { return headSize + 2u * carries + (lsb != kUnset ? 1u : 0u); }
    };

    struct Cursor {
        std::uint8_t channel = 0;
        Stage stage = Stage::program;
        std::uint16_t index = 0;
        std::uint16_t sub = 0;
    };

    void apply(std::span<const std::uint8_t> message);
    // A message the reader got or may get while the repair has not brought its channel back yet: what
    // of the repair goes again after it.
    void followed(std::span<const std::uint8_t> message, bool channelWasChanged, bool missed);
    // Every parameter of the channel whose value is known goes again: the reader may have set any.
    static void everyParameterAgain(Channel& channel);
    void controlChange(Channel& channel, std::uint8_t controller, std::uint8_t value);
    void dataEntry(Channel& channel, std::uint8_t controller, std::uint8_t value);
    Parameter* parameter(Channel& channel, bool create);
    // What reset all controllers resets by the recommended practice, and what a repair that sends it
    // itself needs to know.
    static void resetAllControllers(Channel& channel);
    // Keys that stop being down at once (all notes off, the mode messages, all sound off).
    static void releaseAll(Channel& channel, bool soundOff);

    // The message at the cursor, when one is to go there.
    bool messageAt(const Cursor& cursor, std::array<std::uint8_t, 3>& bytes, std::uint8_t& length) const;
    // Whether a parameter goes in one of the two parameter stages, and its messages there.
    static bool goesIn(const Channel& channel, std::size_t slot, Stage stage);
    static std::size_t messagesOf(const Channel& channel, std::size_t slot, Stage stage);
    // zeroed: a tune that some synthesizers' reset zeroed (zeroedTune()); lsbBefore: the data entry
    // LSB the reader holds before it (kUnset: not known).
    static Entry entryOf(const Parameter& parameter, bool zeroed, std::uint8_t lsbBefore);
    // A tune that a reset all controllers before the reader last had everything came after, since
    // its last MSB: some synthesizers' reset zeroed it.
    static bool zeroedTune(const Channel& channel, const Parameter& parameter);
    // The data entry LSB the reader holds after this pass's parameters before slot in a parameter
    // stage, and the reset (kUnset: its own).
    static std::uint8_t lsbBefore(const Channel& channel, std::size_t slot, Stage stage);
    // A pass of every channel begins.
    void fromTheStart();
    void advance(Cursor& cursor) const;
    // Moves the cursor to the next message that is to go; false at the end.
    bool settle(Cursor& cursor) const;
    // Whether the sustain pedal goes up before the channel's note offs: only while nothing rings under
    // it, and something may ring that should not (a key released, or the pedal moved, since).
    static bool lifts(const Channel& channel);
    // Whether a reset all controllers since the reader last had everything goes itself: only while no
    // pedal holds a note a reset would end, or sostenuto keys it would not hold again as it goes down
    // once more (a reader that had everything loses nothing by it).
    static bool resets(const Channel& channel);

    std::array<Channel, 16> channels_{};
    std::bitset<16> channelChanged_;
    std::uint32_t uses_ = 0;

    bool repairing_ = false;
    // Something the reader never got changed a place the repair had passed: it goes through once more.
    bool again_ = false;
    Cursor cursor_;
    std::array<std::uint8_t, 3> message_{};
    std::uint8_t messageLength_ = 0;
};
