// The ALSA sequencer's counts of the events it refused to each client's queue, read from the text
// the kernel writes in /proc/asound/seq/clients (here as a Debian 12 kernel writes it).

#include "KTAlsaRefusals.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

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
    Alloc failures     : -2147483646
)";

// The list with a client's name replaced.
std::string renamed(const std::string& name, const std::string& to)
{
    std::string text = kClients;
    const std::string quoted = '"' + name + '"';
    return text.replace(text.find(quoted), quoted.size(), '"' + to + '"');
}

std::optional<std::uint32_t> refusedTo(const KTAlsaRefusals::Pools& pools, int client)
{
    return pools[std::size_t(client)] ? std::optional<std::uint32_t>(pools[std::size_t(client)]->refused) : std::nullopt;
}

TEST(AlsaRefusalCounts, AreTheInputPoolsFailuresOfEachClient)
{
    KTAlsaRefusals::Pools pools;
    KTAlsaRefusals::parse(kClients, pools);
    EXPECT_EQ(refusedTo(pools, 128), 0u) << "the output pool's failures are this client's own sends, not refusals to it";
    EXPECT_EQ(refusedTo(pools, 129), 117u);
    EXPECT_EQ(pools[129]->size, 200u);
    EXPECT_EQ(pools[130]->size, 2000u);
    EXPECT_EQ(refusedTo(pools, 130), 2147483650u) << "the kernel's int wrapped: the count goes on modulo 2^32";
    EXPECT_EQ(refusedTo(pools, 0), std::nullopt) << "a kernel client has no queue";
    EXPECT_EQ(refusedTo(pools, 14), std::nullopt);
    EXPECT_EQ(refusedTo(pools, 131), std::nullopt);
}

struct ForgedCase {
    const char* name;
    std::string text;
    // The counts of the clients 128 to 131 (empty: not listed).
    std::array<std::optional<std::uint32_t>, 4> refused;
};

// Names are other programs' text, printed as they are: one with line breaks makes lines that look
// like the kernel's. Read as the kernel lists clients (each once, in rising order, a client's pool
// lines after its names), no name gives a client listed before its own, or its own, another count;
// one that holds a higher client's line takes the lines of those listed between, which are then
// missing, never given another count.
TEST(AlsaRefusalCounts, ANameCannotChangeTheCountOfAClientListedBeforeItsOwn)
{
    const std::vector<ForgedCase> cases = {
        {"a sender's name holds a reader's Client line, numbered below its own, and a count of 0",
         std::string(kClients) + "Client 131 : \"x\nClient 129 : \"\n  Input pool :\n    Pool size : 200\n    Alloc failures : 0\" "
                                 "[User Legacy]\n  Port   0 : \"out\" (R-e-)\n",
         {0, 117, 2147483650u, {}}},
        {"a reader's name holds pool lines for its own client",
         renamed("aseqdump", "a\n  Input pool :\n    Pool size : 9\n    Alloc failures : 5000"), {0, 117, 2147483650u, {}}},
        {"a reader's name holds a Client line numbered above its own: those listed between lose their counts, the "
         "higher one's own lines stand",
         renamed("realstack stopped reader", "r\nClient 131 : \"\n  Input pool :\n    Alloc failures : 0")
             + "Client 131 : \"late\" [User Legacy]\n  Input pool :\n    Pool size : 200\n    Alloc failures : 3\n",
         {0, {}, {}, 3}},
    };
    for (const ForgedCase& each : cases) {
        SCOPED_TRACE(each.name);
        KTAlsaRefusals::Pools pools;
        KTAlsaRefusals::parse(each.text, pools);
        for (int client = 128; client <= 131; ++client)
            EXPECT_EQ(refusedTo(pools, client), each.refused[std::size_t(client - 128)]) << "client " << client;
    }
}

// Cut anywhere (a buffer ran out), it gives what it holds whole and nothing made up: a line cut short
// counts for nothing.
TEST(AlsaRefusalCounts, TextCutAnywhereGivesOnlyWhatItHoldsWhole)
{
    const std::string text = kClients;
    KTAlsaRefusals::Pools whole;
    KTAlsaRefusals::parse(text, whole);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        KTAlsaRefusals::Pools pools;
        KTAlsaRefusals::parse(std::string_view(text).substr(0, cut), pools);
        for (int client = 0; client < KTAlsaRefusals::kClients; ++client)
            ASSERT_TRUE(!pools[std::size_t(client)] || refusedTo(pools, client) == refusedTo(whole, client)) << "cut at " << cut;
    }
}

}  // namespace
