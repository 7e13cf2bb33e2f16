/*
 * Wraps the controller numbers as an unscoped enumeration inside a class. A MIDIControl converts
 * to and from its Value implicitly, works in switch and ==, and can be hashed. fromNumber is the
 * checked path from a raw byte, and the names live in the table in MIDIControl.cpp.
 */
#pragma once
// The controller numbers of control change messages that have a name, with the name people see.
// Used like an enumeration (MIDIControl::pan, switch, ==); numbers without a name have no case.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class MIDIControl {
public:
    // cc0 to cc32 cover controllers that exist but have no name of their own; description shows
    // them as "CC #n". The byte-sized base type lets rawValue return the number directly.
    enum Value : std::uint8_t {
        modulationWheel = 1,
        breathControl = 2,
        footControl = 4,
        portamento = 5,
        dataEntry = 6,
        mainVolume = 7,
        balance = 8,
        pan = 10,
        expression = 11,
        damperOnOff = 64,
        portamentoOnOff = 65,
        sustenutoOnOff = 66,
        softPedalOnOff = 67,
        soundVariation = 70,
        resonance = 71,
        releaseTime = 72,
        attackTime = 73,
        cutoff = 74,
        soundControl6 = 75,
        soundControl7 = 76,
        soundControl8 = 77,
        soundControl9 = 78,
        soundControl10 = 79,
        gpButton1 = 80,
        gpButton2 = 81,
        gpButton3 = 82,
        gpButton4 = 83,
        reverbLevel = 91,
        tremoloLevel = 92,
        chorusLevel = 93,
        celesteLevel = 94,
        phaserLevel = 95,
        dataEntryPlus = 96,
        dataEntryMinus = 97,
        NrpnLsb = 98,
        NrpnMsb = 99,
        RpnLsb = 100,
        RpnMsb = 101,
        allSoundsOff = 120,
        allControllersOff = 121,
        localControlOnOff = 122,
        allNotesOff = 123,
        omniModeOff = 124,
        omniModeOn = 125,
        monoOperation = 126,
        polyOperation = 127,
        cc0 = 0,
        cc3 = 3,
        cc9 = 9,
        cc12 = 12,
        cc13 = 13,
        cc14 = 14,
        cc15 = 15,
        cc16 = 16,
        cc17 = 17,
        cc18 = 18,
        cc19 = 19,
        cc20 = 20,
        cc21 = 21,
        cc22 = 22,
        cc23 = 23,
        cc24 = 24,
        cc25 = 25,
        cc26 = 26,
        cc27 = 27,
        cc28 = 28,
        cc29 = 29,
        cc30 = 30,
        cc31 = 31,
        cc32 = 32,
        modulationWheelLsb = 33,
        breathControllerLsb = 34,
        footControlLsb = 36,
        portamentoLsb = 37,
        dataEntryLsb = 38,
        mainVolumeLsb = 39,
        balanceLsb = 40,
        panLsb = 42,
        expressionLsb = 43,
        effectControl1Lsb = 44,
        effectControl2Lsb = 45,
    };

    // Implicit, so a Value such as MIDIControl::pan can stand wherever a MIDIControl is wanted. It
    // accepts any Value unchecked, while fromNumber checks a raw byte against the table.
    constexpr MIDIControl(Value value) : value_(value) {}
    static std::optional<MIDIControl> fromNumber(std::uint8_t number);

    // This implicit conversion to Value is what lets switch and == work on a MIDIControl.
    constexpr operator Value() const { return value_; }
    constexpr std::uint8_t rawValue() const { return value_; }
    QString description() const;

private:
    Value value_;
};

// Hashes the controller number, so MIDIControl can key unordered containers. Equal controls share
// a Value and so hash alike.
template <>
struct std::hash<MIDIControl> {
    std::size_t operator()(MIDIControl control) const noexcept { return std::hash<std::uint8_t>()(control.rawValue()); }
};
