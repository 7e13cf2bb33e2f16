// The room of a hardware port's rawmidi output buffer, read from the text the kernel writes in
// /proc/asound/cardC/midiD (here as a Debian 12 kernel writes it for a USB interface with two outputs,
// the first open).

#include "KTAlsaRawMidiRoom.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kDevice = R"(UM-2 MIDI 1
Output 1
  Buffer size  : 1
  Avail        : 1

Output 0
  Tx bytes     : 18233
  Owner PID    : 0
  Mode         : native
  Buffer size  : 4096
  Avail        : 3071
Output 1
  Tx bytes     : 0
Input 0
  Rx bytes     : 0
)";

TEST(AlsaRawMidiRoom, IsTheSizeAndRoomOfTheOpenOutputNamed)
{
    const std::optional<KTAlsaRawMidiRoom::Figures> open = KTAlsaRawMidiRoom::parse(kDevice, 0);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->size, 4096u);
    EXPECT_EQ(open->free, 3071u);
    EXPECT_FALSE(KTAlsaRawMidiRoom::parse(kDevice, 1)) << "a closed output shows no room; the device's name forged one";
    EXPECT_FALSE(KTAlsaRawMidiRoom::parse(kDevice, 2));
}

// Cut anywhere (a buffer ran out), it gives the figures whole or none.
TEST(AlsaRawMidiRoom, TextCutAnywhereGivesTheFiguresWholeOrNone)
{
    const std::string text = kDevice;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        const std::optional<KTAlsaRawMidiRoom::Figures> figures = KTAlsaRawMidiRoom::parse(std::string_view(text).substr(0, cut), 0);
        if (figures) {
            EXPECT_EQ(figures->size, 4096u) << "cut at " << cut;
            EXPECT_EQ(figures->free, 3071u) << "cut at " << cut;
        }
    }
}

}  // namespace
