/*
 * Builds one fixed flood of channel-0 messages and checks a reader's received list against it.
 * midiFlood writes the messages round by round, and the three checkers walk a received list, sort
 * each message with isFader and its status byte, and compare it with what that construction
 * implies. endsMidiFlood looks only at final values. expectMidiFloodWhole needs the non-fader
 * messages in exactly the flood's order. expectMidiFloodCaughtUp lets fader values be skipped or
 * repeated, as long as none goes back, no note plays twice, every note ends and each program
 * follows its bank select.
 */
#include "MidiFlood.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace velmora::test {

namespace {

// Faders only (16 to 31, general purpose controllers): their values thin out while a reader is
// behind.
constexpr int kFirstFader = 16;
constexpr int kFaders = 16;
constexpr int kSustain = 64;

// A program change (0xCn) gets two bytes and every other status gets three, so message(0xC0, 2, 0)
// is C0 02 and its last argument is dropped.
QByteArray message(int status, int first, int second)
{
    QByteArray bytes;
    bytes.append(char(status)).append(char(first));
    if ((status & 0xF0) != 0xC0)
        bytes.append(char(second));
    return bytes;
}

// Matches only three-byte control changes on channel 0 for controllers 16 to 31. The other tests
// read the controller number straight from bytes[1], which holds a data byte below 128.
bool isFader(const QByteArray& bytes)
{
    return bytes.size() == 3 && std::uint8_t(bytes[0]) == 0xB0 && bytes[1] >= kFirstFader && bytes[1] < kFirstFader + kFaders;
}

}  // namespace

QList<QByteArray> midiFlood()
{
    QList<QByteArray> flood;
    // Round 8k (k from 0 to 15) plays note 48+k with the pedal down, and round 8k+4 ends it and
    // lifts the pedal. So notes 48 to 63 each play once, and the last note off is for note 63, in
    // round 124. Rounds 0, 32, 64 and 96 send bank N and then program N, for N from 0 to 3.
    for (int round = 0; round < 128; ++round) {
        const int note = 48 + round / 8;
        if (round % 8 == 0)
            flood += {message(0x90, note, 100), message(0xB0, kSustain, 127)};
        if (round % 8 == 4)
            flood += {message(0x80, note, 0), message(0xB0, kSustain, 0)};
        if (round % 32 == 0)
            flood += {message(0xB0, 0, round / 32), message(0xC0, round / 32, 0)};
        // Each round's faders come after its other messages and carry the round number, so round
        // 127 leaves all 16 faders on 127.
        for (int fader = kFirstFader; fader < kFirstFader + kFaders; ++fader)
            flood.append(message(0xB0, fader, round));
    }
    return flood;
}

bool endsMidiFlood(const QList<QByteArray>& messages)
{
    // -1 marks a fader never seen, so a list missing any fader cannot equal the all-127 array.
    std::array<int, kFaders> faders;
    faders.fill(-1);
    int sustain = -1;
    int program = -1;
    for (const QByteArray& bytes : messages) {
        if (isFader(bytes))
            faders[std::size_t(bytes[1] - kFirstFader)] = bytes[2];
        else if (bytes.size() == 3 && std::uint8_t(bytes[0]) == 0xB0 && bytes[1] == kSustain)
            sustain = bytes[2];
        else if (bytes.size() == 2 && std::uint8_t(bytes[0]) == 0xC0)
            program = bytes[1];
    }
    std::array<int, kFaders> allTop;
    allTop.fill(127);
    // The pedal last goes to 0 in round 124, and the last program is 3, from round 96. Note 63's
    // note off only has to be present somewhere, not last.
    return faders == allTop && sustain == 0 && program == 3 && messages.contains(message(0x80, 63, 0));
}

void expectMidiFloodWhole(const QList<QByteArray>& messages)
{
    // Only the non-fader messages are compared as a list; faders are checked one by one below.
    QList<QByteArray> ordered;
    for (const QByteArray& bytes : midiFlood())
        if (!isFader(bytes))
            ordered.append(bytes);
    QList<QByteArray> got;
    std::array<int, kFaders> previous;
    previous.fill(-1);
    for (const QByteArray& bytes : messages) {
        if (!isFader(bytes)) {
            got.append(bytes);
            continue;
        }
        const std::size_t fader = std::size_t(bytes[1] - kFirstFader);
        // The check is strictly greater, so a fader value delivered twice or out of order fails,
        // while a skipped value does not.
        EXPECT_GT(int(bytes[2]), previous[fader]) << "controller " << int(bytes[1]);
        previous[fader] = bytes[2];
    }
    EXPECT_EQ(got, ordered) << "the notes, pedal, bank selects and program changes";
}

void expectMidiFloodCaughtUp(const QList<QByteArray>& messages)
{
    std::array<int, kFaders> previous;
    previous.fill(-1);
    std::array<int, 128> played{};
    std::array<bool, 128> sounding{};
    int bank = -1;
    for (const QByteArray& bytes : messages) {
        if (isFader(bytes)) {
            const std::size_t fader = std::size_t(bytes[1] - kFirstFader);
            // Not decreasing: after a queue is thrown away, a repeat of the latest value may
            // arrive, but an older value may not.
            EXPECT_GE(int(bytes[2]), previous[fader]) << "controller " << int(bytes[1]) << " fell back";
            previous[fader] = bytes[2];
        } else if (isNoteEvent(bytes)) {
            // A note on with velocity 0 counts as an end.
            const bool on = std::uint8_t(bytes[0]) == 0x90 && bytes[2] != 0;
            if (on) {
                EXPECT_EQ(++played[std::size_t(bytes[1])], 1) << "note " << int(bytes[1]) << " played twice";
            }
            sounding[std::size_t(bytes[1])] = on;
        } else if (bytes.size() == 3 && std::uint8_t(bytes[0]) == 0xB0 && bytes[1] == 0) {
            bank = bytes[2];
        } else if (bytes.size() == 2 && std::uint8_t(bytes[0]) == 0xC0) {
            // The bank is the last bank MSB seen, -1 if none, so a program change with no bank
            // select before it fails.
            EXPECT_EQ(bank, int(bytes[1])) << "program " << int(bytes[1]) << " in the wrong bank";
        }
    }
    // A note whose last event was a note on is reported once here.
    for (std::size_t note = 0; note < sounding.size(); ++note)
        EXPECT_FALSE(sounding[note]) << "note " << note << " never ended";
}

}  // namespace velmora::test
