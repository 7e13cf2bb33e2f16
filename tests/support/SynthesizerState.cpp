/*
 * Models what a synthesizer holds on each of 16 channels after a list of MIDI messages, so tests
 * can compare what two readers heard. of() runs apply() over the messages in order. apply parses
 * the status byte and sends control changes to controlChange, which uses dataEntry,
 * resetAllControllers and releaseSostenuto. Behaviour chooses between a piano-like model and one
 * that follows FluidSynth on sostenuto, NRPN selection, data entry and reset. Comparison goes
 * through heard(), which drops what cannot be heard, and aspects() turns a channel into named
 * values that differences() and describe() print.
 */
#include "SynthesizerState.h"

#include <algorithm>

namespace {

constexpr int kSustain = 64;
constexpr int kSostenuto = 66;
// Controllers 1 to 31 have their fine values (LSB) at 33 to 63, 0 until one is sent.
constexpr int kLastMSB = 31;
constexpr int kToLSB = 32;
constexpr int kFirstSwitch = 64;
constexpr int kLastSwitch = 69;
constexpr int kBankMSB = 0;
constexpr int kBankLSB = 32;
constexpr int kDataEntryMSB = 6;
constexpr int kDataEntryLSB = 38;
// Portamento control applies to the next note only: each note on removes it.
constexpr int kPortamentoControl = 84;
constexpr int kIncrement = 96;
constexpr int kDecrement = 97;
constexpr int kNonRegisteredLSB = 98;
constexpr int kNonRegisteredMSB = 99;
constexpr int kRegisteredLSB = 100;
constexpr int kRegisteredMSB = 101;
constexpr int kAllSoundOff = 120;
constexpr int kResetAllControllers = 121;
constexpr int kAllNotesOff = 123;
// Omni off/on, mono, poly: each ends the notes as all notes off does.
constexpr int kLastModeMessage = 127;
// 127 in both halves of a parameter number means no parameter is selected.
constexpr int kNull = 127;

// A QSet has no fixed order, so keys are sorted to print the same set the same way: {62, 60} gives
// "60 62".
QString keys(const QSet<int>& set)
{
    QList<int> sorted(set.begin(), set.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList words;
    for (int key : sorted)
        words.append(QString::number(key));
    return words.join(' ');
}

QString valueText(int value)
{
    // A negative value is one that was never set.
    return value < 0 ? QStringLiteral("-") : QString::number(value);
}

}  // namespace

SynthesizerState SynthesizerState::of(const QList<QByteArray>& messages, Behaviour behaviour)
{
    SynthesizerState state(behaviour);
    for (const QByteArray& message : messages)
        state.apply(message);
    return state;
}

void SynthesizerState::apply(const QByteArray& message)
{
    if (message.isEmpty())
        return;
    // Running-status data bytes (below 0x80) and system messages (0xF0 and up) are ignored.
    const int status = std::uint8_t(message[0]);
    const int kind = status & 0xF0;
    if (status < 0x80 || kind == 0xF0)
        return;
    // Program change and channel pressure carry one data byte, the rest two; a message too short
    // for its kind is dropped.
    const int needs = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    if (message.size() < needs)
        return;
    Channel& channel = channels_[status & 0x0F];
    // Masking to 7 bits keeps every key and controller within 0 to 127.
    const int first = std::uint8_t(message[1]) & 0x7F;
    const int second = needs == 3 ? std::uint8_t(message[2]) & 0x7F : 0;
    // The pedal is read before this message changes anything.
    const bool pedalDown = channel.switchesOn.contains(kSustain);
    const bool fluidSynthLike = behaviour_ == Behaviour::fluidSynthLike;
    switch (kind) {
    case 0x90:
        // A note on with velocity 0 falls through and ends the key like a note off.
        if (second > 0) {
            // A new note: sostenuto, down before it, does not hold it; FluidSynth keeps a key it holds
            // under it.
            channel.sustained.remove(first);
            if (!fluidSynthLike)
                channel.sostenuto.remove(first);
            channel.held.insert(first);
            // A key struck again starts with no poly pressure.
            channel.polyPressure.remove(first);
            channel.controllers.remove(kPortamentoControl);
            break;
        }
        [[fallthrough]];
    // Example: with sustain down, a note off for 60 moves it from held to sustained; in FluidSynth
    // mode, a key sostenuto holds stays only in sostenuto.
    case 0x80:
        // A note off for a key that is not down changes nothing: a repeated one does no harm.
        if (channel.held.remove(first) && pedalDown && !(fluidSynthLike && channel.sostenuto.contains(first)))
            channel.sustained.insert(first);
        break;
    case 0xB0:
        controlChange(channel, first, second);
        break;
    case 0xC0:
        // A bank register nothing set is 0, as in a synthesizer that has just started.
        channel.program = {first, std::max(channel.bankMSB, 0), std::max(channel.bankLSB, 0)};
        break;
    case 0xD0:
        channel.pressure = first;
        break;
    case 0xE0:
        // Bend is 14 bits, LSB first: E0 00 40 gives 0 | 64 << 7 = 8192, the centre.
        channel.bend = first | second << 7;
        break;
    case 0xA0:
        // No pressure and a pressure of 0 are the same.
        if (second > 0 && sounds(channel, first))
            channel.polyPressure.insert(first, second);
        else
            channel.polyPressure.remove(first);
        break;
    default:
        break;
    }
}

void SynthesizerState::controlChange(Channel& channel, int controller, int value) const
{
    // Controllers 64 to 69 are switches: 64 or more is on, below is off, so the pedal at 63 is up.
    if (controller >= kFirstSwitch && controller <= kLastSwitch) {
        const bool wasOn = channel.switchesOn.contains(controller);
        if (value >= 64) {
            channel.switchesOn.insert(controller);
            // Sostenuto holds the keys down as it goes down; a repeat changes nothing.
            if (controller == kSostenuto && !wasOn)
                channel.sostenuto = channel.held;
        } else {
            channel.switchesOn.remove(controller);
            if (controller == kSustain)
                channel.sustained.clear();
            if (controller == kSostenuto && wasOn)
                releaseSostenuto(channel);
        }
        return;
    }
    switch (controller) {
    case kBankMSB:
        // A negative bank register counts as unset in a program change and in aspects.
        channel.bankMSB = value;
        return;
    case kBankLSB:
        channel.bankLSB = value;
        return;
    // Either half of an RPN number selects registered parameters for data entry, and the other
    // half keeps its value.
    case kRegisteredMSB:
        channel.registeredMSB = value;
        channel.selected = ParameterKind::registered;
        return;
    case kRegisteredLSB:
        channel.registeredLSB = value;
        channel.selected = ParameterKind::registered;
        return;
    case kNonRegisteredMSB:
        channel.nonRegisteredMSB = value;
        // In FluidSynth mode an NRPN MSB also zeroes the LSB, so MSB 5 alone selects NRPN 5/0.
        if (behaviour_ == Behaviour::fluidSynthLike)
            channel.nonRegisteredLSB = 0;
        channel.selected = ParameterKind::nonRegistered;
        return;
    case kNonRegisteredLSB:
        channel.nonRegisteredLSB = value;
        channel.selected = ParameterKind::nonRegistered;
        return;
    case kDataEntryMSB:
    case kDataEntryLSB:
    case kIncrement:
    case kDecrement:
        dataEntry(channel, controller, value);
        return;
    case kAllSoundOff:
        // All sound off ends every note at once, pedal-held ones too, but leaves the switches as
        // they are.
        channel.held.clear();
        channel.sustained.clear();
        channel.sostenuto.clear();
        return;
    case kResetAllControllers:
        resetAllControllers(channel);
        return;
    default:
        break;
    }
    // Controllers 123 to 127 all end the keys down.
    if (controller == kAllNotesOff || (controller > kAllNotesOff && controller <= kLastModeMessage)) {
        // Keys that are down end, each as at its note off: what a pedal holds sounds on until it goes
        // up (FluidSynth asks sostenuto first).
        if (channel.switchesOn.contains(kSustain))
            for (int key : std::as_const(channel.held))
                if (!(behaviour_ == Behaviour::fluidSynthLike && channel.sostenuto.contains(key)))
                    channel.sustained.insert(key);
        channel.held.clear();
        return;
    }
    if (controller == 122)
        return;  // local control: not what a reader of a port hears
    // A coarse value clears its fine half: controller 7 at 100 removes controller 39.
    if (controller <= kLastMSB)
        channel.controllers.remove(controller + kToLSB);
    // A fine value of 0 is kept as no entry, so controller 39 at 0 matches never sending it.
    if (controller > kToLSB && controller <= kLastMSB + kToLSB && value == 0)
        channel.controllers.remove(controller);
    else
        channel.controllers.insert(controller, value);
}

void SynthesizerState::dataEntry(Channel& channel, int controller, int value) const
{
    const bool fluidSynthLike = behaviour_ == Behaviour::fluidSynthLike;
    // FluidSynth keeps the LSB on its own and uses it only when an MSB arrives. There, increments,
    // decrements and a lone LSB change no parameter.
    if (fluidSynthLike && controller == kDataEntryLSB)
        channel.dataEntryLSB = value;
    const std::optional<ParameterNumber> number = selectedParameter(channel);
    // With no parameter selected, data entry is ignored.
    if (!number || (fluidSynthLike && controller != kDataEntryMSB))
        return;
    auto found = channel.parameters.find(*number);
    if (found == channel.parameters.end())
        found = channel.parameters.insert(*number, ParameterValue{-1, -1});
    ParameterValue& parameter = found.value();
    if (fluidSynthLike) {
        parameter = {value, channel.dataEntryLSB};
    } else if (controller == kDataEntryMSB) {
        parameter[0] = value;
    } else if (controller == kDataEntryLSB) {
        parameter[1] = value;
    } else {
        // Example: {2, 127} incremented is 383 + 1 = 384, giving {3, 0}. {-1, -1} incremented is 0
        // + 1, giving {-1, 1}, because the MSB stays 0 and was never set. Clamping stops the value
        // at 0 and 16383.
        const int now = std::max(parameter[0], 0) << 7 | std::max(parameter[1], 0);
        const int changed = std::clamp(now + (controller == kIncrement ? 1 : -1), 0, 16383);
        // A byte nothing set counts as 0, and stays as nothing set where the step leaves it at 0.
        const auto byte = [](int was, int is) { return was < 0 && is == 0 ? -1 : is; };
        parameter = {byte(parameter[0], changed >> 7), byte(parameter[1], changed & 0x7F)};
    }
}

void SynthesizerState::resetAllControllers(Channel& channel) const
{
    const bool fluidSynthLike = behaviour_ == Behaviour::fluidSynthLike;
    // In FluidSynth mode most controllers are cleared first, so the values set next win.
    if (fluidSynthLike)
        zeroAsFluidSynthsReset(channel);
    // Modulation goes to 0 and expression to 127, with their fine values cleared.
    channel.controllers.insert(1, 0);
    channel.controllers.insert(11, 127);
    channel.controllers.remove(1 + kToLSB);
    channel.controllers.remove(11 + kToLSB);
    // The piano model lifts pedals 64 to 67 and leaves 68 and 69; FluidSynth mode lifts all six.
    for (int pedal = kFirstSwitch; pedal <= (fluidSynthLike ? kLastSwitch : 67); ++pedal)
        channel.switchesOn.remove(pedal);
    // Pedal-held notes end, but keys still down keep sounding.
    channel.sustained.clear();
    channel.sostenuto.clear();
    // The parameter selection goes back to null, so data entry changes nothing until a new number
    // comes; stored parameter values stay.
    channel.registeredMSB = channel.registeredLSB = kNull;
    channel.nonRegisteredMSB = channel.nonRegisteredLSB = kNull;
    channel.selected = ParameterKind::none;
    channel.bend = 8192;
    channel.pressure = 0;
    channel.polyPressure.clear();
}

bool SynthesizerState::keptByFluidSynthsReset(int controller)
{
    // The controllers FluidSynth's reset keeps: bank select, 7, 8, 10, 70 to 79, 91 to 95, and 39,
    // 40 and 42, which are the fine halves of 7, 8 and 10.
    return controller == kBankMSB || controller == kBankLSB || (controller >= 70 && controller <= 79)
        || (controller >= 91 && controller <= 95) || controller == 7 || controller == 8 || controller == 10
        || controller == 39 || controller == 40 || controller == 42;
}

void SynthesizerState::zeroAsFluidSynthsReset(Channel& channel)
{
    for (auto it = channel.controllers.begin(); it != channel.controllers.end();)
        it = keptByFluidSynthsReset(it.key()) ? std::next(it) : channel.controllers.erase(it);
    // Switches 64 to 67 are lifted by resetAllControllers itself; here 68 and 69 go too.
    channel.switchesOn.remove(68);
    channel.switchesOn.remove(kLastSwitch);
    channel.dataEntryLSB = 0;
    // The fine and coarse tunes.
    channel.parameters.remove(ParameterNumber{int(ParameterKind::registered), 0, 1});
    channel.parameters.remove(ParameterNumber{int(ParameterKind::registered), 0, 2});
}

void SynthesizerState::releaseSostenuto(Channel& channel) const
{
    // What it held and is no longer down rings on only under a sustain pedal that is down, where it
    // passes to that pedal.
    if (channel.switchesOn.contains(kSustain) && behaviour_ == Behaviour::pianoLike)
        for (int key : std::as_const(channel.sostenuto))
            if (!channel.held.contains(key))
                channel.sustained.insert(key);
    channel.sostenuto.clear();
}

bool SynthesizerState::sounds(const Channel& channel, int key)
{
    return channel.held.contains(key) || channel.sustained.contains(key) || channel.sostenuto.contains(key);
}

std::optional<SynthesizerState::ParameterNumber> SynthesizerState::selectedParameter(const Channel& channel)
{
    // A kind selected with the number 127/127 counts as none, so a null RPN collects no data.
    if (channel.selected == ParameterKind::registered && !(channel.registeredMSB == kNull && channel.registeredLSB == kNull))
        return ParameterNumber{int(ParameterKind::registered), channel.registeredMSB, channel.registeredLSB};
    if (channel.selected == ParameterKind::nonRegistered
        && !(channel.nonRegisteredMSB == kNull && channel.nonRegisteredLSB == kNull))
        return ParameterNumber{int(ParameterKind::nonRegistered), channel.nonRegisteredMSB, channel.nonRegisteredLSB};
    return std::nullopt;
}

// Poly pressure on keys no longer sounding is dropped here, because a note off does not clear it
// in apply. A selection of the null number reads as none.
SynthesizerState::Channel SynthesizerState::heard(const Channel& channel)
{
    Channel heard = channel;
    if (!selectedParameter(channel))
        heard.selected = ParameterKind::none;
    for (auto it = heard.polyPressure.begin(); it != heard.polyPressure.end();) {
        if (sounds(channel, it.key()))
            ++it;
        else
            it = heard.polyPressure.erase(it);
    }
    return heard;
}

bool SynthesizerState::operator==(const SynthesizerState& other) const
{
    // All 16 channels are compared through heard(), so values no one can hear do not make two
    // states differ.
    for (std::size_t number = 0; number < channels_.size(); ++number)
        if (heard(channels_[number]) != heard(other.channels_[number]))
            return false;
    return true;
}

QSet<int> SynthesizerState::soundingNotes(int channel) const
{
    // The union of the three sets, so a key in several of them counts once.
    return channels_[channel].held + channels_[channel].sustained + channels_[channel].sostenuto;
}

void SynthesizerState::forget(int channel, int key)
{
    // Removes the key from all three sets and drops its poly pressure; the rest of the channel is
    // left as it was.
    Channel& forgotten = channels_[channel];
    forgotten.held.remove(key);
    forgotten.sustained.remove(key);
    forgotten.sostenuto.remove(key);
    forgotten.polyPressure.remove(key);
}

void SynthesizerState::forgetParametersNotSetIn(const SynthesizerState& other)
{
    // Keeps, on each channel, only the parameters the other state also has.
    for (std::size_t number = 0; number < channels_.size(); ++number) {
        QMap<ParameterNumber, ParameterValue>& parameters = channels_[number].parameters;
        for (auto it = parameters.begin(); it != parameters.end();)
            it = other.channels_[number].parameters.contains(it.key()) ? std::next(it) : parameters.erase(it);
    }
}

void SynthesizerState::forgetWhatAResetZeroes(int channel)
{
    // Clears what FluidSynth's reset clears, whatever this state's Behaviour.
    zeroAsFluidSynthsReset(channels_[channel]);
}

void SynthesizerState::forgetRegisteredParameter(int channel, int msb, int lsb)
{
    channels_[channel].parameters.remove(ParameterNumber{int(ParameterKind::registered), msb, lsb});
}

QList<QPair<QString, QString>> SynthesizerState::aspects(const Channel& received)
{
    // Only values off their defaults are listed, in a fixed order, so two channels that compare
    // equal through heard() give the same list.
    const Channel channel = heard(received);
    QList<QPair<QString, QString>> found;
    const auto add = [&](const QString& name, const QString& value) { found.append({name, value}); };
    if (!channel.held.isEmpty())
        add(QStringLiteral("keys down"), keys(channel.held));
    if (!channel.sustained.isEmpty())
        add(QStringLiteral("notes held by the pedal"), keys(channel.sustained));
    if (!channel.sostenuto.isEmpty())
        add(QStringLiteral("notes sostenuto holds"), keys(channel.sostenuto));
    for (int controller = kFirstSwitch; controller <= kLastSwitch; ++controller)
        if (channel.switchesOn.contains(controller))
            add(QStringLiteral("switch %1").arg(controller), QStringLiteral("on"));
    for (auto it = channel.controllers.begin(); it != channel.controllers.end(); ++it)
        add(QStringLiteral("controller %1").arg(it.key()), QString::number(it.value()));
    const auto selection = [](int msb, int lsb) { return QStringLiteral("%1/%2").arg(msb).arg(lsb); };
    // The number is printed unless both halves are null.
    if (channel.registeredMSB != kNull || channel.registeredLSB != kNull)
        add(QStringLiteral("RPN number"), selection(channel.registeredMSB, channel.registeredLSB));
    if (channel.nonRegisteredMSB != kNull || channel.nonRegisteredLSB != kNull)
        add(QStringLiteral("NRPN number"), selection(channel.nonRegisteredMSB, channel.nonRegisteredLSB));
    if (channel.selected != ParameterKind::none)
        add(QStringLiteral("selected"), channel.selected == ParameterKind::registered ? QStringLiteral("RPN") : QStringLiteral("NRPN"));
    for (auto it = channel.parameters.begin(); it != channel.parameters.end(); ++it) {
        const ParameterNumber& number = it.key();
        add(QStringLiteral("%1 %2 value")
                .arg(number[0] == int(ParameterKind::registered) ? QStringLiteral("RPN") : QStringLiteral("NRPN"),
                     selection(number[1], number[2])),
            QStringLiteral("%1/%2").arg(valueText(it.value()[0]), valueText(it.value()[1])));
    }
    // Only FluidSynth mode sets this; it is printed when nonzero.
    if (channel.dataEntryLSB != 0)
        add(QStringLiteral("data entry LSB"), QString::number(channel.dataEntryLSB));
    if (channel.bankMSB >= 0 || channel.bankLSB >= 0)
        add(QStringLiteral("bank"), QStringLiteral("%1/%2").arg(valueText(channel.bankMSB), valueText(channel.bankLSB)));
    if (channel.program[0] >= 0)
        add(QStringLiteral("program"), QStringLiteral("%1 in bank %2/%3")
                                           .arg(channel.program[0])
                                           .arg(valueText(channel.program[1]), valueText(channel.program[2])));
    if (channel.bend != 8192)
        add(QStringLiteral("bend"), QString::number(channel.bend));
    if (channel.pressure != 0)
        add(QStringLiteral("pressure"), QString::number(channel.pressure));
    for (auto it = channel.polyPressure.begin(); it != channel.polyPressure.end(); ++it)
        add(QStringLiteral("poly pressure %1").arg(it.key()), QString::number(it.value()));
    return found;
}

QString SynthesizerState::differences(const SynthesizerState& other) const
{
    QStringList lines;
    // Channels are printed as 1 to 16.
    for (int number = 0; number < 16; ++number) {
        if (heard(channels_[number]) == heard(other.channels_[number]))
            continue;
        const QList<QPair<QString, QString>> mine = aspects(channels_[number]);
        const QList<QPair<QString, QString>> theirs = aspects(other.channels_[number]);
        // A name missing from one side reads as "-".
        const auto valueOf = [](const QList<QPair<QString, QString>>& list, const QString& name) {
            for (const auto& [each, value] : list)
                if (each == name)
                    return value;
            return QStringLiteral("-");
        };
        QStringList names;
        // Names are taken from both sides, each once, so a line reads like "channel 1: keys down
        // 60 / -".
        for (const auto& [name, value] : mine + theirs)
            if (!names.contains(name))
                names.append(name);
        QStringList differing;
        for (const QString& name : names)
            if (valueOf(mine, name) != valueOf(theirs, name))
                differing.append(QStringLiteral("%1 %2 / %3").arg(name, valueOf(mine, name), valueOf(theirs, name)));
        lines.append(QStringLiteral("channel %1: %2").arg(number + 1).arg(differing.join(QStringLiteral(", "))));
    }
    return lines.join(QStringLiteral("; "));
}

QString SynthesizerState::describe() const
{
    QStringList lines;
    for (int number = 0; number < 16; ++number) {
        QStringList words;
        for (const auto& [name, value] : aspects(channels_[number]))
            words.append(QStringLiteral("%1 %2").arg(name, value));
        if (!words.isEmpty())
            lines.append(QStringLiteral("channel %1: %2").arg(number + 1).arg(words.join(QStringLiteral(", "))));
    }
    // An empty state reads "nothing received".
    return lines.isEmpty() ? QStringLiteral("nothing received") : lines.join(QStringLiteral("; "));
}
