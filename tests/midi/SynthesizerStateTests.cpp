/*
 * Checks how SynthesizerState follows streams of MIDI channel messages, comparing the text from
 * describe() and differences() with expected strings. The helper stateAfter builds a state with a
 * chosen Behaviour and applies each message in order. Table-driven tests pair a named stream with
 * the description it must leave, under the piano-like behaviour alone or under both behaviours. A
 * last test checks that states reached by different streams compare equal, and how a difference
 * between two states is reported.
 */
#include "SynthesizerState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using velmora::test::hex;

namespace {

// Messages are written as hex bytes, one message per piece between '|' characters, and are applied
// strictly left to right, because later messages depend on earlier ones. The behaviour defaults to
// piano-like, so only tests that name fluidSynthLike see the other rules.
SynthesizerState stateAfter(const char* messages, SynthesizerState::Behaviour behaviour = SynthesizerState::Behaviour::pianoLike)
{
    SynthesizerState state(behaviour);
    for (const QString& message : QString::fromLatin1(messages).split('|'))
        state.apply(hex(message.toLatin1().constData()));
    return state;
}

// Streams of channel messages ("|" between them) and what a synthesizer is left in.
TEST(SynthesizerState, LeavesASynthesizerAsItTakesTheMessages)
{
    // Each case pairs a stream with the exact describe() text it must produce; name is used only
    // to label a failure.
    const struct {
        const char* name;
        const char* messages;
        const char* state;
    } cases[] = {
        {"the pedal holds a released key until it goes up", "90 3C 64|B0 40 7F|80 3C 00|90 3E 64",
         "channel 1: keys down 62, notes held by the pedal 60, switch 64 on"},
        {"a pedal up and down again ends what it held", "90 3C 64|B0 40 7F|80 3C 00|B0 40 00|B0 40 7F",
         "channel 1: switch 64 on"},
        {"velocity 0 ends a note; a repeated note off changes nothing", "91 40 50|91 40 00|81 40 00|B0 40 7F|81 40 00",
         "channel 1: switch 64 on"},
        {"data entry sets the parameter selected last, RPN or NRPN", "B0 65 00|B0 64 00|B0 06 0C|B0 63 01|B0 62 02|B0 06 40",
         "channel 1: RPN number 0/0, NRPN number 1/2, selected NRPN, RPN 0/0 value 12/-, NRPN 1/2 value 64/-"},
        {"increment carries into the MSB; the null parameter takes no data",
         "B0 65 00|B0 64 00|B0 06 01|B0 26 7F|B0 60 00|B0 65 7F|B0 64 7F|B0 06 05", "channel 1: RPN 0/0 value 2/0"},
        {"a program keeps the bank in effect when it came", "B0 00 01|B0 20 02|C0 05|B0 00 03",
         "channel 1: bank 3/2, program 5 in bank 1/2"},
        {"all notes off leaves what the pedal holds", "B0 40 7F|90 3C 64|90 3E 64|80 3E 00|B0 7B 00",
         "channel 1: notes held by the pedal 60 62, switch 64 on"},
        {"reset all controllers resets pedals, bend and pressure, not other controllers",
         "B0 07 64|B0 40 7F|90 3C 64|80 3C 00|E0 00 50|D0 20|B0 79 00",
         "channel 1: controller 1 0, controller 7 100, controller 11 127"},
        {"sostenuto holds what was down as it went down, not a note struck later; its repeat changes nothing",
         "90 3C 64|B0 42 7F|90 3E 64|80 3C 00|80 3E 00|B0 42 7F", "channel 1: notes sostenuto holds 60, switch 66 on"},
        {"what sostenuto held rings on after it goes up only under the sustain pedal",
         "90 3C 64|90 3E 64|90 40 64|B0 42 7F|80 3C 00|B0 40 7F|80 3E 00|B0 40 00|B0 40 7F|B0 42 00",
         "channel 1: keys down 64, notes held by the pedal 60 62, switch 64 on"},
        {"a coarse value sets its fine one to 0, and a fine value of 0 is as none", "B0 27 3C|B0 07 5A|B0 21 05|B0 21 00",
         "channel 1: controller 7 90"},
        {"poly pressure counts for a key while it sounds, and a note on begins without",
         "90 3C 64|A0 3C 30|A0 3E 20|90 3E 64|90 40 64|A0 40 10|80 40 00|90 40 64",
         "channel 1: keys down 60 62 64, poly pressure 60 48"},
        {"portamento control waits for the next note on, which takes it; a note off or a velocity of 0 does not",
         "B0 54 3C|90 3E 64|B0 54 30|80 3E 00|90 40 00", "channel 1: controller 84 48"},
    };
    // SCOPED_TRACE attaches the case name to any failure, so one wrong row does not hide behind
    // the others and every row is still checked.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A fresh state is built for each case, so no row depends on the rows before it.
        EXPECT_EQ(stateAfter(each.messages).describe(), QString::fromLatin1(each.state));
    }
}

// Where FluidSynth's rules differ from MIDI's: the same streams under both behaviours.
TEST(SynthesizerState, FluidSynthLikeDiffersInSostenutoDataEntryAndReset)
{
    // The same stream is expected to describe differently under the two behaviours, or identically
    // where both rows match.
    const struct {
        const char* name;
        const char* messages;
        const char* pianoLike;
        const char* fluidSynthLike;
    } cases[] = {
        {"sostenuto going up under the sustain pedal", "90 3C 64|B0 42 7F|80 3C 00|B0 40 7F|B0 42 00",
         "channel 1: notes held by the pedal 60, switch 64 on", "channel 1: switch 64 on"},
        {"a key sostenuto holds let go under both pedals", "90 3C 64|B0 42 7F|B0 40 7F|80 3C 00|B0 40 00",
         "channel 1: notes sostenuto holds 60, switch 66 on", "channel 1: notes sostenuto holds 60, switch 66 on"},
        {"... and sostenuto up first", "90 3C 64|B0 42 7F|B0 40 7F|80 3C 00|B0 42 00",
         "channel 1: notes held by the pedal 60, switch 64 on", "channel 1: switch 64 on"},
        {"all notes off under both pedals: a key sostenuto holds is held by it only, as at its note off",
         "90 3C 64|B0 42 7F|B0 40 7F|90 3E 64|B0 7B 00|B0 42 00", "channel 1: notes held by the pedal 60 62, switch 64 on",
         "channel 1: notes held by the pedal 62, switch 64 on"},
        {"... and so a mode message", "90 3C 64|B0 42 7F|B0 40 7F|90 3E 64|B0 7C 00|B0 42 00",
         "channel 1: notes held by the pedal 60 62, switch 64 on", "channel 1: notes held by the pedal 62, switch 64 on"},
        {"a key sostenuto holds struck again and let go", "90 3C 64|B0 42 7F|80 3C 00|90 3C 64|80 3C 00",
         "channel 1: switch 66 on", "channel 1: notes sostenuto holds 60, switch 66 on"},
        {"a parameter set at CC 6 with the last CC 38, which a step does not move",
         "B0 26 05|B0 65 00|B0 64 01|B0 06 40|B0 26 00|B0 60 00",
         "channel 1: RPN number 0/1, selected RPN, RPN 0/1 value 64/1",
         "channel 1: RPN number 0/1, selected RPN, RPN 0/1 value 64/5"},
        {"a CC 38 alone sets no parameter", "B0 65 00|B0 64 00|B0 26 05",
         "channel 1: RPN number 0/0, selected RPN, RPN 0/0 value -/5",
         "channel 1: RPN number 0/0, selected RPN, data entry LSB 5"},
        {"CC 99 sets CC 98 to 0", "B0 62 05|B0 63 01", "channel 1: NRPN number 1/5, selected NRPN",
         "channel 1: NRPN number 1/0, selected NRPN"},
        {"121 also zeroes the tunes, the data entry LSB and most controllers",
         "B0 65 00|B0 64 02|B0 06 46|B0 64 00|B0 06 0C|B0 10 05|B0 07 50|B0 46 05|B0 45 7F|B0 26 03|B0 79 00",
         "channel 1: switch 69 on, controller 1 0, controller 7 80, controller 11 127, controller 16 5, controller 70 5, "
         "RPN 0/0 value 12/3, RPN 0/2 value 70/-",
         "channel 1: controller 1 0, controller 7 80, controller 11 127, controller 70 5, RPN 0/0 value 12/0"},
    };
    // Each stream is run twice from a fresh state, once per behaviour.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(stateAfter(each.messages).describe().toStdString(), each.pianoLike);
        EXPECT_EQ(stateAfter(each.messages, SynthesizerState::Behaviour::fluidSynthLike).describe().toStdString(),
                  each.fluidSynthLike);
    }
}

// States reached by different streams compare equal when they end the same, and differences()
// names each item that disagrees.
TEST(SynthesizerState, EqualAfterRepeatsAndSaysWhatDiffers)
{
    // The bend bytes E0 00 50 give LSB 0 and MSB 0x50 = 80, so the 14-bit value is 80 × 128 + 0 =
    // 10240.
    const SynthesizerState whole = stateAfter("90 3C 64|B0 07 10|B0 07 20|E0 00 50");
    // A note off for key 61, which was never down, and a repeat of CC 7 = 32 both leave the state
    // as it was, so the result matches whole.
    EXPECT_EQ(whole, stateAfter("90 3C 64|80 3D 00|B0 07 20|B0 07 20|E0 00 50"));
    // Data entry changes nothing after either.
    EXPECT_EQ(stateAfter("B0 65 00|B0 64 00|B0 79 00"), stateAfter("B0 01 00|B0 0B 7F|B0 63 7F|B0 62 7F|B0 65 7F|B0 64 7F"));
    // Each differing item is given as this state's value, then " / ", then the other state's
    // value, with "-" where the item is unset; items that agree are left out.
    EXPECT_EQ(whole.differences(stateAfter("90 3C 64|90 3E 64|B0 07 10")),
              QStringLiteral("channel 1: keys down 60 / 60 62, controller 7 32 / 16, bend 10240 / -"));
}

}  // namespace
