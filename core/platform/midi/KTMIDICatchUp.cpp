#include "KTMIDICatchUp.h"

#include "KTMIDIStatusBytes.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace KTMIDIStatusBytes;

constexpr std::uint8_t kBankMSB = 0;
constexpr std::uint8_t kBankLSB = 32;
constexpr std::uint8_t kModulation = 1;
constexpr std::uint8_t kExpression = 11;
constexpr std::uint8_t kDataEntryMSB = 6;
constexpr std::uint8_t kDataEntryLSB = 38;
constexpr std::uint8_t kSustain = 64;
constexpr std::uint8_t kPortamento = 65;
constexpr std::uint8_t kSostenuto = 66;
constexpr std::uint8_t kSoftPedal = 67;
constexpr std::uint8_t kLegato = 68;
constexpr std::uint8_t kHold2 = 69;
constexpr std::uint8_t kPortamentoControl = 84;
// Controllers 1 to 31 have their fine values (their LSB) at 33 to 63.
constexpr std::uint8_t kLastMSB = 31;
constexpr std::uint8_t kToLSB = 32;
constexpr std::uint8_t kIncrement = 96;
constexpr std::uint8_t kDecrement = 97;
constexpr std::uint8_t kNonRegisteredLSB = 98;
constexpr std::uint8_t kNonRegisteredMSB = 99;
constexpr std::uint8_t kRegisteredLSB = 100;
constexpr std::uint8_t kRegisteredMSB = 101;
constexpr std::uint8_t kAllSoundOff = 120;
constexpr std::uint8_t kResetAllControllers = 121;
constexpr std::uint8_t kLocalControl = 122;
constexpr std::uint8_t kAllNotesOff = 123;
constexpr std::uint8_t kOmniOff = 124;
constexpr std::uint8_t kMonoOn = 126;
constexpr std::uint8_t kNull = 127;
constexpr int kLargestValue = 16383;
constexpr std::uint16_t kBendCentre = 8192;

// A channel message of the length its kind has: the only ones that change the state.
bool isWholeChannelMessage(std::span<const std::uint8_t> message)
{
    if (message.empty() || !isChannelStatus(message[0]))
        return false;
    const std::uint8_t kind = message[0] & 0xF0;
    return message.size() == (kind == kProgramChange || kind == kChannelPressure ? 2u : 3u);
}

// How many places each stage of a channel's repair has.
constexpr std::uint16_t kStagePlaces[] = {5,   128, KTMIDICatchUp::kParameters, 1, 128, 1, 1, KTMIDICatchUp::kParameters, 7,
                                          1,   128, 1, 6, 128, 1, 128, 3, 128};
static_assert(std::size(kStagePlaces) == 18, "a place count for every stage");

// The controllers whose own stage in the repair goes before a reset all controllers it sends, where
// they changed before the reset: those the recommended practice keeps through it and some
// synthesizers zero (FluidSynth zeroes every controller below 120 but bank, volume, balance, pan and
// the sound and effects controllers, legato and hold 2 among them).
std::bitset<128> keptByReset()
{
    std::bitset<128> kept;
    for (std::uint8_t controller = 0; controller < 128; ++controller)
        kept[controller] = !isOrderedController(controller);
    for (const std::uint8_t reset : {kModulation, kExpression, std::uint8_t(kModulation + kToLSB), std::uint8_t(kExpression + kToLSB)})
        kept.reset(reset);
    kept.set(kLegato);
    kept.set(kHold2);
    return kept;
}

bool isDataEntryMessage(std::span<const std::uint8_t> message)
{
    return (message[0] & 0xF0) == kControlChange && isDataEntry(message[1] & 0x7F);
}

}  // namespace

void KTMIDICatchUp::handed(std::span<const std::uint8_t> message)
{
    if (!repairing_ || !isWholeChannelMessage(message)) {
        apply(message);
        return;
    }
    const bool channelWasChanged = channelChanged_.test(message[0] & 0x0F);
    apply(message);
    followed(message, channelWasChanged, false);
}

void KTMIDICatchUp::missed(std::span<const std::uint8_t> message)
{
    const bool whole = isWholeChannelMessage(message);
    const bool channelWasChanged = whole && channelChanged_.test(message[0] & 0x0F);
    apply(message);
    if (!repairing_)
        lost();
    else if (whole)
        followed(message, channelWasChanged, true);
}

void KTMIDICatchUp::followed(std::span<const std::uint8_t> message, bool channelWasChanged, bool missed)
{
    const auto number = static_cast<std::uint8_t>(message[0] & 0x0F);
    Channel& channel = channels_[number];
    const bool within = cursor_.channel == number;
    // What the reader set with a data entry while its selection may not be this one's: any of the
    // parameters, so each goes again. One it missed may have reached it all the same (a loss pending
    // throws away only what is still queued at its next read), before any of this pass.
    const bool passed = (cursor_.channel > number && !again_) || (within && cursor_.stage > Stage::selection);
    const bool entryAstray = channelWasChanged && isDataEntryMessage(message) && (missed || !passed);
    if (entryAstray)
        everyParameterAgain(channel);
    if (missed) {
        if (within) {
            cursor_ = Cursor{number};
            channel.resetGone = ResetGone::no;
        } else if (cursor_.channel > number)
            again_ = true;
        return;
    }
    // Nothing of the channel was lost, or its repair is still to come (made from the state then), or
    // done in this pass: the message means to the reader what it means here. Where the repair is in
    // the middle of what the message changes the meaning of, that part goes again, its choices made
    // anew. Reset all controllers lets the pedals go and selects no parameter.
    if (!channelWasChanged || !within)
        return;
    const std::uint8_t kind = message[0] & 0xF0;
    const std::uint8_t controller = message[1] & 0x7F;
    const bool control = kind == kControlChange;
    const bool reset = control && controller == kResetAllControllers;
    const bool note = kind == kNoteOn || kind == kNoteOff;
    const bool pedal = reset || (control && (controller == kSustain || controller == kSostenuto));
    const bool selects = reset || (control && isParameterNumber(controller));
    const bool notesPart = cursor_.stage >= Stage::lift && cursor_.stage <= Stage::heldOffs;
    const bool parameters = cursor_.stage == Stage::parametersBefore || cursor_.stage == Stage::parameters;
    // Past the reset's stage without the reset, this pass chose that it does not go; a note struck or
    // a pedal lifted can let it go now: what goes before it went nowhere (not before it, as it was not
    // to go, nor after, as it goes now), so the pass goes back to that.
    const bool resetLetGo = cursor_.stage > Stage::reset && cursor_.stage <= Stage::sostenutoDown
        && channel.resetGone == ResetGone::no && resets(channel);
    // A reset the reader took: what changed before it, and the reset once more, where they go (a reset
    // of the stream's own, chosen anew).
    if (reset && cursor_.stage > Stage::program) {
        cursor_ = Cursor{number, Stage::controllersBefore};
        channel.resetGone = ResetGone::no;
    } else if (resetLetGo)
        cursor_ = Cursor{number, Stage::controllersBefore};
    else if (entryAstray && cursor_.stage >= Stage::parametersBefore) {
        cursor_ = Cursor{number, Stage::parametersBefore};
        // Sent back before the reset's stage once the reset went: it does not go again in this pass,
        // and what it chose holds (a pedal that holds a key since would have it end the key).
        if (channel.resetGone == ResetGone::atThisCrossing)
            channel.resetGone = ResetGone::earlier;
    } else if (cursor_.stage == Stage::program && (kind == kProgramChange || (control && isBankSelect(controller))))
        cursor_ = Cursor{number, Stage::program};
    else if (parameters && selects)
        cursor_ = Cursor{number, cursor_.stage, cursor_.index};
    else if (cursor_.stage == Stage::selection && selects)
        cursor_ = Cursor{number, Stage::selection};
    else if (notesPart && (note || pedal))
        cursor_ = Cursor{number, Stage::lift};
}

void KTMIDICatchUp::apply(std::span<const std::uint8_t> message)
{
    if (!isWholeChannelMessage(message))
        return;
    const std::uint8_t number = message[0] & 0x0F;
    Channel& channel = channels_[number];
    channelChanged_.set(number);
    const std::uint8_t first = message[1] & 0x7F;
    const std::uint8_t second = message.size() > 2 ? message[2] & 0x7F : 0;
    switch (message[0] & 0xF0) {
    case kNoteOn:
        if (second > 0) {
            channel.down.set(first);
            channel.sustained.reset(first);
            // A new note, struck after sostenuto went down: not held by it.
            channel.latched.reset(first);
            channel.touched.set(first);
            // A new note begins without pressure.
            channel.polyPressure[first] = 0;
            // Portamento control is a one-shot that this note took: sent again after it, it would arm
            // a glide for a later note that the stream never asked for.
            channel.controllerChanged.reset(kPortamentoControl);
            channel.beforeReset.reset(kPortamentoControl);
            break;
        }
        [[fallthrough]];  // velocity 0 ends the note as a note off does
    case kNoteOff:
        if (channel.down.test(first)) {
            channel.down.reset(first);
            if (channel.controllers[kSustain] >= 64)
                channel.sustained.set(first);
        }
        channel.touched.set(first);
        break;
    case kPolyPressure:
        channel.polyPressure[first] = second;
        channel.polyChanged.set(first);
        break;
    case kControlChange:
        controlChange(channel, first, second);
        break;
    case kProgramChange:
        channel.program = first;
        channel.programBankMSB = channel.bankMSB;
        channel.programBankLSB = channel.bankLSB;
        channel.programChanged = true;
        break;
    case kChannelPressure:
        channel.pressure = first;
        channel.pressureChanged = true;
        break;
    case kPitchBend:
        channel.bend = static_cast<std::uint16_t>(first | second << 7);
        channel.bendChanged = true;
        break;
    default:
        break;
    }
}

void KTMIDICatchUp::controlChange(Channel& channel, std::uint8_t controller, std::uint8_t value)
{
    switch (controller) {
    case kBankMSB:
        channel.bankMSB = value;
        channel.bankChanged = true;
        return;
    case kBankLSB:
        channel.bankLSB = value;
        channel.bankChanged = true;
        return;
    case kRegisteredMSB:
    case kRegisteredLSB:
        channel.registered[controller == kRegisteredMSB ? 0 : 1] = value;
        channel.selected = Selected::registered;
        channel.selectionChanged = true;
        return;
    case kNonRegisteredMSB:
    case kNonRegisteredLSB:
        channel.nonRegistered[controller == kNonRegisteredMSB ? 0 : 1] = value;
        channel.nonRegisteredMSBLast = controller == kNonRegisteredMSB;
        channel.selected = Selected::nonRegistered;
        channel.selectionChanged = true;
        return;
    case kDataEntryMSB:
    case kDataEntryLSB:
    case kIncrement:
    case kDecrement:
        dataEntry(channel, controller, value);
        return;
    case kAllSoundOff:
        releaseAll(channel, true);
        return;
    case kAllNotesOff:
        releaseAll(channel, false);
        return;
    case kResetAllControllers:
        resetAllControllers(channel);
        return;
    default:
        break;
    }
    const bool wasOn = channel.controllers[controller] >= 64;
    channel.controllers[controller] = value;
    channel.controllerChanged.set(controller);
    // A coarse value comes with a fine one of 0 until that is sent.
    if (controller <= kLastMSB)
        channel.controllers[controller + kToLSB] = 0;
    if (controller == kSustain && value < 64)
        channel.sustained.reset();
    if (controller == kSostenuto && value >= 64 && !wasOn)
        channel.latched = channel.down;
    if (controller == kSostenuto && value < 64 && wasOn) {
        // What it held and is no longer down rings on only under a sustain pedal that is down.
        if (channel.controllers[kSustain] >= 64)
            channel.sustained |= channel.latched & ~channel.down;
        channel.latched.reset();
    }
    if (controller >= kOmniOff) {
        releaseAll(channel, false);
        (controller < kMonoOn ? channel.omni : channel.mono) = controller;
    }
}

void KTMIDICatchUp::resetAllControllers(Channel& channel)
{
    // What changed before it goes before it in a repair that sends it (it need not reset what
    // comes after), as another synthesizer's reset may reset more.
    static const std::bitset<128> kept = keptByReset();
    channel.beforeReset |= channel.controllerChanged & kept;
    channel.controllerChanged &= ~kept;
    channel.reset = true;
    for (Parameter& each : channel.parameters) {
        each.msbBeforeReset = true;
        each.zeroed = each.zeroed || (each.kind == Selected::registered && each.msb == 0 && (each.lsb == 1 || each.lsb == 2));
    }
    // Some synthesizers zero the data entry LSB too (and with it what their next MSB sets).
    channel.dataEntryLSB = 0;
    channel.dataEntryLSBChanged = true;
    // What the recommended practice resets; volume, pan, banks, programs and parameter values stay.
    for (const std::uint8_t each : {kModulation, kSustain, kPortamento, kSostenuto, kSoftPedal}) {
        channel.controllers[each] = 0;
        channel.controllerChanged.set(each);
    }
    channel.controllers[kExpression] = 127;
    channel.controllerChanged.set(kExpression);
    channel.controllers[kModulation + kToLSB] = 0;
    channel.controllers[kExpression + kToLSB] = 0;
    channel.sustained.reset();
    channel.latched.reset();
    channel.registered = {kNull, kNull};
    channel.nonRegistered = {kNull, kNull};
    channel.selected = Selected::none;
    channel.selectionChanged = true;
    channel.bend = kBendCentre;
    channel.bendChanged = true;
    channel.pressure = 0;
    channel.pressureChanged = true;
    channel.polyPressure.fill(0);
    channel.polyChanged.set();
}

void KTMIDICatchUp::releaseAll(Channel& channel, bool soundOff)
{
    channel.touched |= channel.down;
    if (soundOff) {
        channel.touched |= channel.sustained | channel.latched;
        channel.sustained.reset();
        channel.latched.reset();
    } else if (channel.controllers[kSustain] >= 64) {
        channel.sustained |= channel.down;
    }
    channel.down.reset();
}

KTMIDICatchUp::Parameter* KTMIDICatchUp::parameter(Channel& channel, bool create)
{
    const std::array<std::uint8_t, 2>& number =
        channel.selected == Selected::registered ? channel.registered : channel.nonRegistered;
    if (channel.selected == Selected::none || (number[0] == kNull && number[1] == kNull))
        return nullptr;
    // A free place was never used (0), so it goes before any that was.
    Parameter* oldest = &channel.parameters[0];
    for (Parameter& each : channel.parameters) {
        if (each.kind == channel.selected && each.msb == number[0] && each.lsb == number[1])
            return &each;
        if (each.used < oldest->used)
            oldest = &each;
    }
    if (!create)
        return nullptr;
    *oldest = Parameter{};
    oldest->kind = channel.selected;
    oldest->msb = number[0];
    oldest->lsb = number[1];
    return oldest;
}

void KTMIDICatchUp::dataEntry(Channel& channel, std::uint8_t controller, std::uint8_t value)
{
    if (controller == kDataEntryLSB) {
        channel.dataEntryLSB = value;
        channel.dataEntryLSBChanged = true;
    }
    Parameter* entered = parameter(channel, true);
    if (!entered)
        return;
    entered->used = ++uses_;
    entered->changed = true;
    if (controller == kDataEntryMSB || controller == kDataEntryLSB) {
        entered->value[controller == kDataEntryMSB ? 0 : 1] = value;
        entered->entry = entered->value;
        if (controller == kDataEntryMSB) {
            entered->taken = {value, channel.dataEntryLSB};
            entered->zeroed = false;
            entered->msbBeforeReset = false;
        }
        entered->entered = true;
        entered->stepped = false;
        entered->steps = 0;
        return;
    }
    // A step counts from 0 where no data entry set a byte, as a synthesizer does.
    const auto byte = [](std::uint8_t each) { return each == kUnset ? 0 : int(each); };
    const int now = byte(entered->value[0]) << 7 | byte(entered->value[1]);
    const int step = controller == kIncrement ? 1 : -1;
    const int next = std::clamp(now + step, 0, kLargestValue);
    entered->value = {static_cast<std::uint8_t>(next >> 7), static_cast<std::uint8_t>(next & 0x7F)};
    // A step at either end changes nothing, and is not stepped again.
    if (next != now)
        entered->steps = static_cast<std::int16_t>(entered->steps + step);
    entered->stepped = true;
    (step > 0 ? entered->incrementData : entered->decrementData) = value;
}

void KTMIDICatchUp::hadEverything()
{
    if (repairing_)
        return;
    for (std::size_t number = 0; number < channels_.size(); ++number) {
        if (!channelChanged_.test(number))
            continue;
        Channel& channel = channels_[number];
        channel.controllerChanged.reset();
        channel.polyChanged.reset();
        channel.touched.reset();
        for (Parameter& each : channel.parameters)
            each.changed = false;
        channel.programChanged = false;
        channel.bankChanged = false;
        channel.selectionChanged = false;
        channel.bendChanged = false;
        channel.pressureChanged = false;
        channel.beforeReset.reset();
        channel.dataEntryLSBChanged = false;
        channel.reset = false;
    }
    channelChanged_.reset();
}

void KTMIDICatchUp::takeState(const KTMIDICatchUp& from)
{
    channels_ = from.channels_;
    channelChanged_ = from.channelChanged_;
    uses_ = from.uses_;
    clear();
}

void KTMIDICatchUp::lost()
{
    repairing_ = true;
    fromTheStart();
    // A data entry the reader took since it last had everything may have found it with another
    // parameter selected than the one it was meant for (what came before it was lost, or a repair
    // now lost had selected another): every parameter of such a channel goes again.
    for (std::size_t number = 0; number < channels_.size(); ++number) {
        if (!channelChanged_.test(number))
            continue;
        Channel& channel = channels_[number];
        if (std::any_of(channel.parameters.begin(), channel.parameters.end(), [](const Parameter& each) { return each.changed; }))
            everyParameterAgain(channel);
    }
}

void KTMIDICatchUp::everyParameterAgain(Channel& channel)
{
    for (Parameter& each : channel.parameters)
        each.changed = each.changed || (each.kind != Selected::none && each.entered);
}

void KTMIDICatchUp::clear()
{
    repairing_ = false;
    fromTheStart();
}

void KTMIDICatchUp::fromTheStart()
{
    again_ = false;
    cursor_ = {};
    for (Channel& channel : channels_)
        channel.resetGone = ResetGone::no;
}

bool KTMIDICatchUp::goesIn(const Channel& channel, std::size_t slot, Stage stage)
{
    const Parameter& each = channel.parameters[slot];
    if (each.kind == Selected::none || !each.changed || !each.entered)
        return false;
    // Before the reset where it goes at this crossing of its stage; once it went earlier in the pass,
    // after its stage, as a tune the reader's reset zeroed (zeroedTune()).
    const bool beforeReset = each.msbBeforeReset && resets(channel) && channel.resetGone != ResetGone::earlier;
    if ((stage == Stage::parametersBefore) != beforeReset)
        return false;
    return !zeroedTune(channel, each) || each.value[1] != kUnset;
}

std::size_t KTMIDICatchUp::messagesOf(const Channel& channel, std::size_t slot, Stage stage)
{
    if (!goesIn(channel, slot, stage))
        return 0;
    const Parameter& each = channel.parameters[slot];
    const bool zeroed = zeroedTune(channel, each);
    const Entry entry = entryOf(each, zeroed, lsbBefore(channel, slot, stage));
    return entry.size() + (entry.stepsFollow ? static_cast<std::size_t>(std::abs(each.steps)) : 0);
}

bool KTMIDICatchUp::zeroedTune(const Channel& channel, const Parameter& each)
{
    // Since the reader last had everything no reset came, or the repair's went earlier in this pass.
    return each.zeroed && (!channel.reset || channel.resetGone == ResetGone::earlier);
}

KTMIDICatchUp::Entry KTMIDICatchUp::entryOf(const Parameter& each, bool zeroed, std::uint8_t lsbBefore)
{
    Entry entry;
    const auto add = [&entry](std::uint8_t controller, std::uint8_t value) { entry.head[entry.headSize++] = {controller, value}; };
    const bool registered = each.kind == Selected::registered;
    const auto number = [&] {
        add(registered ? kRegisteredMSB : kNonRegisteredMSB, each.msb);
        add(registered ? kRegisteredLSB : kNonRegisteredLSB, each.lsb);
    };
    // Synthesizers differ in what the data entry bytes do: by MIDI's rules each sets its byte of the
    // value; some (FluidSynth) set the value only at the MSB, with the channel's last LSB whatever it
    // came for, and ignore steps. So the LSB the value was taken with, the MSB, then the LSB the
    // value has: both end where a lossless one is.
    if (zeroed) {
        // A tune that a reset zeroed since its MSB, in a synthesizer whose reset zeroes the tunes: an
        // MSB or a step would set it there again. Its LSB as it is now, alone.
        if (each.value[1] != kUnset)
            number();
        entry.lsb = each.value[1];
        entry.lsbLeft = each.value[1];
        entry.stepsFollow = false;
        return entry;
    }
    // Stepped since, an LSB no entry set counts from 0, so it must be 0 before the steps.
    const std::uint8_t lsb = each.entry[1] == kUnset && each.stepped ? 0 : each.entry[1];
    entry.lsbLeft = lsb;
    if (each.taken[0] == kUnset) {
        // Only LSBs were entered: no MSB that the stream never sent. Its MSB is then what steps made
        // of it, which the reader that had them has already: the entry and the steps again would
        // carry it on once more. So the LSB as it is now, and no steps (synthesizers that ignore
        // steps take an LSB alone as no value at all).
        number();
        entry.lsb = each.value[1];
        entry.lsbLeft = each.value[1];
        entry.stepsFollow = false;
        return entry;
    }
    if (lsb == kUnset) {
        // An MSB alone: the LSB it was taken with goes in while the null parameter is selected, where
        // it sets nothing by MIDI's rules, unless the reader holds it.
        if (lsbBefore != each.taken[1]) {
            add(kRegisteredMSB, kNull);
            add(kRegisteredLSB, kNull);
            add(kDataEntryLSB, each.taken[1]);
        }
        number();
        add(kDataEntryMSB, each.entry[0]);
        entry.lsbLeft = each.taken[1];
        return entry;
    }
    number();
    add(kDataEntryLSB, each.taken[1]);
    add(kDataEntryMSB, each.taken[0]);
    // Steps moved the MSB between that MSB and the last entry: as many steps from the LSB's end move
    // it again, which the synthesizers that ignore steps ignore.
    entry.up = each.entry[0] > each.taken[0];
    entry.carries = static_cast<std::uint8_t>(std::abs(int(each.entry[0]) - int(each.taken[0])));
    if (entry.carries > 0 || lsb != each.taken[1])
        entry.lsb = lsb;
    return entry;
}

std::uint8_t KTMIDICatchUp::lsbBefore(const Channel& channel, std::size_t slot, Stage stage)
{
    std::uint8_t before = stage == Stage::parameters && resets(channel) && channel.resetGone != ResetGone::earlier ? 0 : kUnset;
    for (std::size_t each = 0; each < slot; ++each) {
        if (!goesIn(channel, each, stage))
            continue;
        const Parameter& parameter = channel.parameters[each];
        // What a parameter's entry leaves does not depend on what was there before it.
        const std::uint8_t left = entryOf(parameter, zeroedTune(channel, parameter), kUnset).lsbLeft;
        if (left != kUnset)
            before = left;
    }
    return before;
}

bool KTMIDICatchUp::messageAt(const Cursor& cursor, std::array<std::uint8_t, 3>& bytes, std::uint8_t& length) const
{
    const Channel& channel = channels_[cursor.channel];
    const std::uint8_t controlStatus = kControlChange | cursor.channel;
    const std::size_t index = cursor.index;
    const auto control = [&](std::uint8_t controller, std::uint8_t value) {
        bytes = {controlStatus, controller, value};
        length = 3;
        return true;
    };
    const bool programGoes = channel.programChanged && channel.program != kUnset;
    // The bank a program is sent again in: the one it was chosen in, where a register nothing had set
    // was 0, as a synthesizer starts. Such a register is written only when it holds another value now.
    const auto programBank = [](std::uint8_t then) -> std::uint8_t { return then == kUnset ? 0 : then; };
    const bool programMSBGoes = programGoes && (channel.programBankMSB != kUnset || channel.bankMSB != kUnset);
    const bool programLSBGoes = programGoes && (channel.programBankLSB != kUnset || channel.bankLSB != kUnset);
    switch (cursor.stage) {
    case Stage::program:
        // The program in its bank, then the bank selected since (or put back after it).
        if (index == 0 && programMSBGoes)
            return control(kBankMSB, programBank(channel.programBankMSB));
        if (index == 1 && programLSBGoes)
            return control(kBankLSB, programBank(channel.programBankLSB));
        if (index == 2 && programGoes) {
            bytes = {static_cast<std::uint8_t>(kProgramChange | cursor.channel), channel.program, 0};
            length = 2;
            return true;
        }
        if (index == 3 && channel.bankMSB != kUnset && (programMSBGoes || channel.bankChanged)
            && !(programMSBGoes && channel.bankMSB == programBank(channel.programBankMSB)))
            return control(kBankMSB, channel.bankMSB);
        if (index == 4 && channel.bankLSB != kUnset && (programLSBGoes || channel.bankChanged)
            && !(programLSBGoes && channel.bankLSB == programBank(channel.programBankLSB)))
            return control(kBankLSB, channel.bankLSB);
        return false;
    case Stage::controllersBefore:
        if (!resets(channel) || !channel.beforeReset.test(index) || channel.controllerChanged.test(index))
            return false;
        return control(static_cast<std::uint8_t>(index), channel.controllers[index]);
    case Stage::reset:
        // At most once a pass.
        return channel.resetGone == ResetGone::no && resets(channel) && control(kResetAllControllers, 0);
    case Stage::controllers:
        if (!(channel.controllerChanged.test(index) || (channel.beforeReset.test(index) && !resets(channel)))
            || isOrderedController(static_cast<std::uint8_t>(index)))
            return false;
        return control(static_cast<std::uint8_t>(index), channel.controllers[index]);
    case Stage::bend:
        if (!channel.bendChanged)
            return false;
        bytes = {static_cast<std::uint8_t>(kPitchBend | cursor.channel), static_cast<std::uint8_t>(channel.bend & 0x7F),
                 static_cast<std::uint8_t>(channel.bend >> 7)};
        length = 3;
        return true;
    case Stage::pressure:
        if (!channel.pressureChanged)
            return false;
        bytes = {static_cast<std::uint8_t>(kChannelPressure | cursor.channel), channel.pressure, 0};
        length = 2;
        return true;
    case Stage::parametersBefore:
    case Stage::parameters: {
        if (messagesOf(channel, index, cursor.stage) == 0)
            return false;
        const Parameter& each = channel.parameters[index];
        const Entry entry = entryOf(each, zeroedTune(channel, each), lsbBefore(channel, index, cursor.stage));
        const std::size_t sub = cursor.sub;
        if (sub < entry.headSize)
            return control(entry.head[sub][0], entry.head[sub][1]);
        if (sub < entry.headSize + 2u * entry.carries) {
            if ((sub - entry.headSize) % 2 == 0)
                return control(kDataEntryLSB, entry.up ? 127 : 0);
            return entry.up ? control(kIncrement, each.incrementData) : control(kDecrement, each.decrementData);
        }
        if (sub < entry.size())
            return control(kDataEntryLSB, entry.lsb);
        return each.steps > 0 ? control(kIncrement, each.incrementData) : control(kDecrement, each.decrementData);
    }
    case Stage::selection: {
        // The data entry LSB as the stream left it, while the null parameter is selected, where the
        // parameters' entries (or a reset) left another, or the reader may have missed it.
        const std::uint8_t left = lsbBefore(channel, kParameters, Stage::parameters);
        const bool lsbGoes = left == kUnset ? channel.dataEntryLSBChanged : left != channel.dataEntryLSB;
        if (index < 3) {
            if (!lsbGoes)
                return false;
            return index == 2 ? control(kDataEntryLSB, channel.dataEntryLSB) : control(index == 0 ? kRegisteredMSB : kRegisteredLSB, kNull);
        }
        const bool goes = lsbGoes || channel.selectionChanged
            || std::any_of(channel.parameters.begin(), channel.parameters.end(),
                           [](const Parameter& each) { return each.changed && each.entered; });
        if (!goes)
            return false;
        // The kind not selected first, so that the selected one is written last; an NRPN number's
        // bytes in the order the stream wrote them, as a synthesizer may zero its LSB at its MSB.
        const std::size_t place = index - 3;
        const bool registeredLast = channel.selected != Selected::nonRegistered;
        const bool registered = (place < 2) != registeredLast;
        const std::array<std::uint8_t, 2>& number = registered ? channel.registered : channel.nonRegistered;
        const bool msbFirst = registered || !channel.nonRegisteredMSBLast;
        if ((place % 2 == 0) == msbFirst)
            return control(registered ? kRegisteredMSB : kNonRegisteredMSB, number[0]);
        return control(registered ? kRegisteredLSB : kNonRegisteredLSB, number[1]);
    }
    case Stage::modes: {
        if (index == 0)
            return channel.controllerChanged.test(kLocalControl) && control(kLocalControl, channel.controllers[kLocalControl]);
        // Each ends the keys that are down.
        const std::uint8_t mode = index == 1 ? channel.omni : channel.mono;
        if (mode == 0 || !channel.controllerChanged.test(mode) || channel.down.any())
            return false;
        return control(mode, channel.controllers[mode]);
    }
    case Stage::lift:
        return lifts(channel) && control(kSustain, 0);
    case Stage::noteOffs:
    case Stage::sustainedOffs:
    case Stage::heldOffs: {
        // Before the pedals, the keys no pedal holds; after the sustain pedal, those it alone holds,
        // before sostenuto goes down and catches them; after sostenuto, those it holds.
        const Stage stage = channel.latched.test(index) ? Stage::heldOffs
            : channel.sustained.test(index)             ? Stage::sustainedOffs
                                                        : Stage::noteOffs;
        if (!channel.touched.test(index) || channel.down.test(index) || stage != cursor.stage)
            return false;
        bytes = {static_cast<std::uint8_t>(kNoteOff | cursor.channel), static_cast<std::uint8_t>(index), 0};
        length = 3;
        return true;
    }
    case Stage::sostenutoUp:
    case Stage::sostenutoDown: {
        // Up before the sustain pedal goes down (else what it held passes to that pedal in some
        // synthesizers), down after the keys only the sustain pedal holds are let go.
        const bool down = channel.controllers[kSostenuto] >= 64;
        const bool goes = channel.controllerChanged.test(kSostenuto) || (channel.beforeReset.test(kSostenuto) && !resets(channel));
        return goes && down == (cursor.stage == Stage::sostenutoDown) && control(kSostenuto, channel.controllers[kSostenuto]);
    }
    case Stage::switches: {
        // A pedal lifted in this pass goes down again.
        const auto controller = static_cast<std::uint8_t>(kSustain + index);
        const bool goes = channel.controllerChanged.test(controller) || (channel.beforeReset.test(controller) && !resets(channel))
            || (controller == kSustain && lifts(channel));
        return controller != kSostenuto && goes && control(controller, channel.controllers[controller]);
    }
    case Stage::polyPressure:
        if (!channel.polyChanged.test(index) || !(channel.down | channel.sustained | channel.latched).test(index))
            return false;
        bytes = {static_cast<std::uint8_t>(kPolyPressure | cursor.channel), static_cast<std::uint8_t>(index),
                 channel.polyPressure[index]};
        length = 3;
        return true;
    case Stage::end:
        break;
    }
    return false;
}

void KTMIDICatchUp::advance(Cursor& cursor) const
{
    const bool parameters = cursor.stage == Stage::parametersBefore || cursor.stage == Stage::parameters;
    if (parameters && ++cursor.sub < messagesOf(channels_[cursor.channel], cursor.index, cursor.stage))
        return;
    cursor.sub = 0;
    if (++cursor.index < kStagePlaces[static_cast<std::size_t>(cursor.stage)])
        return;
    cursor.index = 0;
    cursor.stage = static_cast<Stage>(static_cast<std::uint8_t>(cursor.stage) + 1);
    if (cursor.stage == Stage::end) {
        ++cursor.channel;
        cursor.stage = Stage::program;
    }
}

bool KTMIDICatchUp::lifts(const Channel& channel)
{
    return channel.controllers[kSustain] >= 64 && channel.sustained.none()
        && (channel.controllerChanged.test(kSustain) || (channel.touched & ~channel.down).any());
}

bool KTMIDICatchUp::resets(const Channel& channel)
{
    return channel.reset
        && (channel.resetGone != ResetGone::no
            || (channel.sustained.none() && (channel.controllers[kSostenuto] < 64 || channel.latched == channel.down)));
}

bool KTMIDICatchUp::settle(Cursor& cursor) const
{
    std::uint8_t length = 0;
    std::array<std::uint8_t, 3> bytes{};
    while (cursor.channel < channels_.size()) {
        if (!channelChanged_.test(cursor.channel)) {
            cursor = Cursor{static_cast<std::uint8_t>(cursor.channel + 1)};
            continue;
        }
        if (messageAt(cursor, bytes, length))
            return true;
        advance(cursor);
    }
    return false;
}

bool KTMIDICatchUp::empty()
{
    if (!repairing_)
        return true;
    if (settle(cursor_))
        return false;
    if (again_) {
        fromTheStart();
        if (settle(cursor_))
            return false;
    }
    clear();
    return true;
}

std::size_t KTMIDICatchUp::size() const
{
    if (!repairing_)
        return 0;
    std::size_t count = 0;
    for (Cursor cursor = cursor_; settle(cursor); advance(cursor))
        ++count;
    return count;
}

std::size_t KTMIDICatchUp::groupSize()
{
    if (empty())
        return 0;
    // The stages whose messages mean what they mean only together: the banks and the program; the
    // parameters and the selection after them (in between, the reader's registers hold another
    // parameter's number); the note offs and the pedals (a pedal that moved in between catches or
    // lets go a note the other way).
    const auto groupOf = [](Stage stage) {
        switch (stage) {
        case Stage::program:
            return Stage::program;
        case Stage::parametersBefore:
        case Stage::reset:
            return Stage::parametersBefore;
        case Stage::parameters:
        case Stage::selection:
            return Stage::parameters;
        case Stage::lift:
        case Stage::noteOffs:
        case Stage::sostenutoUp:
        case Stage::switches:
        case Stage::sustainedOffs:
        case Stage::sostenutoDown:
        case Stage::heldOffs:
            return Stage::lift;
        default:
            return Stage::end;
        }
    };
    const Cursor at = cursor_;
    const Stage group = groupOf(at.stage);
    if (group == Stage::end)
        return 1;
    // In the middle of a group, it is already going.
    Cursor first{at.channel, group};
    settle(first);
    if (first.stage != at.stage || first.index != at.index || first.sub != at.sub)
        return 0;
    std::size_t count = 0;
    for (Cursor cursor = at; settle(cursor) && cursor.channel == at.channel && groupOf(cursor.stage) == group; advance(cursor))
        ++count;
    return count;
}

std::span<const std::uint8_t> KTMIDICatchUp::front()
{
    messageLength_ = 0;
    if (!empty()) {
        messageAt(cursor_, message_, messageLength_);
        // Whether the reader takes a lift of the pedal or not, it may: from now on until it is known to
        // have had everything, the pedal is put as it is to be in every pass.
        if (cursor_.stage == Stage::lift)
            channels_[cursor_.channel].controllerChanged.set(kSustain);
    }
    return {message_.data(), messageLength_};
}

void KTMIDICatchUp::pop()
{
    if (empty())
        return;
    // What was sent before it and after it in this pass holds for the rest of the pass.
    if (cursor_.stage == Stage::reset)
        channels_[cursor_.channel].resetGone = ResetGone::atThisCrossing;
    advance(cursor_);
}

std::span<const std::uint8_t> KTMIDICatchUp::probe()
{
    if (!empty())
        return front();
    // A note off for a key that does not sound changes nothing.
    for (std::uint8_t number = 0; number < channels_.size(); ++number) {
        const std::bitset<128> sounding = channels_[number].down | channels_[number].sustained | channels_[number].latched;
        if (sounding.all())
            continue;
        std::uint8_t key = 0;
        while (sounding.test(key))
            ++key;
        message_ = {static_cast<std::uint8_t>(kNoteOff | number), key, 0};
        messageLength_ = 3;
        return {message_.data(), messageLength_};
    }
    return {};
}
