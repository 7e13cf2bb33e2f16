// The ALSA sequencer's counts of the events it refused to each client's queue, read from the text
// the kernel writes in /proc/asound/seq/clients (here as a Debian 12 kernel writes it).

#include "KTAlsaRefusals.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kClients = R"(Client info
  cur  clients : 5
  peak clients : 6
  max  clients : 192

Client   0 : "System" [Kernel Legacy]
  Port   0 : "Timer" (Rwe-)
  Port   1 : "Announce" (R-e-)
    Connecting To: 128:1
Client  14 : "Midi Through" [Kernel Legacy]
  Port   0 : "Midi Through Port-0" (RWe-)
    Connecting To: 130:0
    Connected From: 128:0
Client 128 : "Velmora Rezerud" [User Legacy]
  Port   0 : "Velmora Rezerud Output" (R-e-)
    Connecting To: 14:0, 129:0
  Port   1 : "subscriptions" (-We-)
    Connected From: 0:1
  Output pool :
    Pool size          : 500
    Cells in use       : 0
    Peak cells in use  : 3
    Alloc success      : 9120
    Alloc failures     : 7
  Input pool :
    Pool size          : 200
    Cells in use       : 0
    Peak cells in use  : 1
    Alloc success      : 4
    Alloc failures     : 0
Client 129 : "realstack stopped reader" [User Legacy]
  Port   0 : "in" (-We-)
    Connected From: 128:0
  Input pool :
    Pool size          : 200
    Cells in use       : 200
    Peak cells in use  : 200
    Alloc success      : 684
    Alloc failures     : 117
Client 130 : "aseqdump" [User MIDI 2.0]
  Port   0 : "aseqdump" (-We-)
    Connected From: 14:0
  Input pool :
    Pool size          : 2000
    Cells in use       : 0
    Peak cells in use  : 12
    Alloc success      : 12
    Alloc failures     : 4294967296
)";

TEST(AlsaRefusalCounts, AreTheInputPoolsFailuresOfEachClient)
{
    KTAlsaRefusals::Counts counts;
    KTAlsaRefusals::parse(kClients, counts);
    EXPECT_EQ(counts[128], 0) << "the output pool's failures are this client's own sends, not refusals to it";
    EXPECT_EQ(counts[129], 117);
    EXPECT_EQ(counts[130], 4294967296);
    EXPECT_EQ(counts[0], -1) << "a kernel client has no queue";
    EXPECT_EQ(counts[14], -1);
    EXPECT_EQ(counts[131], -1);
}

// Cut anywhere (the kernel wrote it while a client came or went, or a buffer ran out), it gives what
// it holds whole and nothing made up.
TEST(AlsaRefusalCounts, TextCutAnywhereGivesOnlyWhatItHoldsWhole)
{
    const std::string text = kClients;
    KTAlsaRefusals::Counts whole;
    KTAlsaRefusals::parse(text, whole);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        KTAlsaRefusals::Counts counts;
        KTAlsaRefusals::parse(std::string_view(text).substr(0, cut), counts);
        for (std::size_t client = 0; client < counts.size(); ++client)
            ASSERT_TRUE(counts[client] == -1 || (whole[client] >= 0 && counts[client] <= whole[client])) << "cut at " << cut;
    }
}

}  // namespace
