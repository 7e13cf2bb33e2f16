/*
 * Maps each controller number from 0 to 127 to whether a MIDIControl case exists for it and to its
 * display name, through one table built at compile time. fromNumber reads only whether the entry
 * exists; description reads only its text. An entry with no text is shown as "CC #n". Numbers the
 * table leaves out have no case, and fromNumber refuses them.
 */
#include "MIDIControl.h"

#include <array>

namespace {

// Indexed by controller number. A numbered controller ("CC #n") has no text here: its number is
// written out.
struct Entry {
    // False for the numbers makeTable never sets: 35, 41, 46 to 63, 68, 69, 84 to 90 and 102 to
    // 119.
    bool exists = false;
    // Null makes description write the number out as "CC #n".
    const char* text = nullptr;
};

// Evaluated at compile time; every index not assigned below keeps the default entry, with exists
// false.
constexpr std::array<Entry, 128> makeTable()
{
    std::array<Entry, 128> table{};
    table[0] = {true, nullptr};
    table[1] = {true, "Modulation Wheel"};
    table[2] = {true, "Breath Control"};
    table[3] = {true, nullptr};
    table[4] = {true, "Foot Control"};
    table[5] = {true, "Portamento"};
    table[6] = {true, "Data Entry"};
    table[7] = {true, "Main Volume"};
    table[8] = {true, "Balance"};
    table[9] = {true, nullptr};
    table[10] = {true, "Stereo Panning"};
    table[11] = {true, "Expression Pedal"};
    table[12] = {true, nullptr};
    table[13] = {true, nullptr};
    table[14] = {true, nullptr};
    table[15] = {true, nullptr};
    table[16] = {true, nullptr};
    table[17] = {true, nullptr};
    table[18] = {true, nullptr};
    table[19] = {true, nullptr};
    table[20] = {true, nullptr};
    table[21] = {true, nullptr};
    table[22] = {true, nullptr};
    table[23] = {true, nullptr};
    table[24] = {true, nullptr};
    table[25] = {true, nullptr};
    table[26] = {true, nullptr};
    table[27] = {true, nullptr};
    table[28] = {true, nullptr};
    table[29] = {true, nullptr};
    table[30] = {true, nullptr};
    table[31] = {true, nullptr};
    table[32] = {true, nullptr};
    table[33] = {true, "Mod Wheel LSB"};
    table[34] = {true, "Breath LSB"};
    table[36] = {true, "Foot LSB"};
    table[37] = {true, "Portamento LSB"};
    table[38] = {true, "Data Entry LSB"};
    table[39] = {true, "Main Volume LSB"};
    table[40] = {true, "Balance LSB"};
    table[42] = {true, "Pan LSB"};
    table[43] = {true, "Expression LSB"};
    table[44] = {true, "Effect CTRL 1 LSB"};
    table[45] = {true, "Effect CTRL 2 LSB"};
    table[64] = {true, "Damper Pedal On/Off"};
    table[65] = {true, "Portamento On/Off"};
    table[66] = {true, "Sustenuto On/Off"};
    table[67] = {true, "Soft Pedal On/Off"};
    table[70] = {true, "Sound Variation"};
    table[71] = {true, "Resonance"};
    table[72] = {true, "Release Time"};
    table[73] = {true, "Attack Time"};
    table[74] = {true, "Cutoff"};
    table[75] = {true, "Sound Control 6"};
    table[76] = {true, "Sound Control 7"};
    table[77] = {true, "Sound Control 8"};
    table[78] = {true, "Sound Control 9"};
    table[79] = {true, "Sound Control 10"};
    table[80] = {true, "GP Button 1"};
    table[81] = {true, "GP Button 2"};
    table[82] = {true, "GP Button 3"};
    table[83] = {true, "GP Button 4"};
    table[91] = {true, "Reverb Level"};
    table[92] = {true, "Tremolo Level"};
    table[93] = {true, "Chorus Level"};
    table[94] = {true, "Celeste Level or Detune"};
    table[95] = {true, "Phaser Level"};
    table[96] = {true, "Data Entry Addition"};
    table[97] = {true, "Data Entry Subtraction"};
    table[98] = {true, "Non-registered Parameter Number LSB"};
    table[99] = {true, "Non-registered Parameter Number MSB"};
    table[100] = {true, "Registered Parameter Number LSB"};
    table[101] = {true, "Registered Parameter Number MSB"};
    table[120] = {true, "All Sounds Off"};
    table[121] = {true, "All Controllers Off"};
    table[122] = {true, "Local Control On/Off"};
    table[123] = {true, "All Notes Off"};
    table[124] = {true, "Omni Mode Off"};
    table[125] = {true, "Omni Mode On"};
    table[126] = {true, "Mono Operation"};
    table[127] = {true, "Poly Operation"};
    return table;
}

constexpr std::array<Entry, 128> kTable = makeTable();

}  // namespace

std::optional<MIDIControl> MIDIControl::fromNumber(std::uint8_t number)
{
    // The size test catches 128 to 255. A seven-bit number the table leaves out also gives none:
    // fromNumber(35) is none, while fromNumber(12) gives cc12.
    if (number >= kTable.size() || !kTable[number].exists)
        return std::nullopt;
    return MIDIControl(static_cast<Value>(number));
}

QString MIDIControl::description() const
{
    // The mask keeps the index inside the 128 entries.
    const Entry& entry = kTable[value_ & 0x7F];
    // Example: cc12 has no text and gives "CC #12", while pan gives "Stereo Panning".
    if (!entry.text)
        return QStringLiteral("CC #%1").arg(value_);
    return QString::fromLatin1(entry.text);
}
