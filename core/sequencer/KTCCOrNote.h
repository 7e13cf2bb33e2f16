#pragma once
// A controller or note number with its MIDI channel, as a step plays it. Transposition moves the
// number by 12 per octave and stays within 0..127.

#include <QtGlobal>

struct KTCCOrNote {
    quint8 value = 0;
    quint8 channel = 1;

    constexpr KTCCOrNote() = default;
    constexpr KTCCOrNote(quint8 value, quint8 channel) : value(value), channel(channel) {}
    // On channel 1.
    constexpr explicit KTCCOrNote(quint8 value) : value(value), channel(1) {}

    // New values on channel 1, whatever this one's channel: up stops at 127, down at 0.
    KTCCOrNote up(qint64 octaves) const;
    KTCCOrNote down(qint64 octaves) const;
    // In place; the channel stays.
    void changeUp(qint64 octaves);
    void changeDown(qint64 octaves);

    bool operator==(const KTCCOrNote& other) const = default;
};
