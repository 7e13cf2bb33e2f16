/*
 * End-to-end sessions with a client app reached over the loop-back channel, driven through the
 * EndToEnd fixture. Each test starts the framework on the fixture client's port, accepts a peer
 * and sends it frames as a client app would. One session plays until the client ends its stream.
 * One client claims a newer API and is answered, alerted and kept off the hub's list. Frames sent
 * before the description are dropped, and malformed frame headers close the channel.
 */
#include "ClientMessageFixtures.h"
#include "UsbClientFixtures.h"
#include "EndToEndFixture.h"
#include "KTCentralConnectionManager.h"
#include "KTCentralTransmissionManager.h"
#include "KTDeviceFrameHeader.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTMIDIManager.h"
#include "TestSupport.h"
#include "VXUSBClient.h"

#include <QtEndian>

using velmora::test::clientDescription;
using velmora::test::EndToEnd;
using velmora::test::hex;
using velmora::test::usbClientRecord;
using velmora::test::waitUntil;

namespace {

TEST_F(EndToEnd, LoopbackClientPlaysItsControlsAsMidiUntilItEndsTheStream)
{
    ASSERT_NO_FATAL_FAILURE(startFramework(client.serverPort()));
    auto peer = acceptLoopbackClient();
    ASSERT_TRUE(peer);
    const auto described = describe(*peer, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(playSession(*peer, described));

    // A last move, then the end of the stream while the client is still transmitting.
    peer->sendFrame(KTDeviceFrameType::kPureMIDI, 0, hex("30 07 41"));
    // The end of the stream follows the last move at once, so the client leaves while its data may
    // still be in flight. The test expects a departure with no alert.
    peer->sendFrame(KTDeviceFrameType::kEndOfStream, 0);
    ASSERT_NO_FATAL_FAILURE(expectClientGone(described));
    EXPECT_TRUE(waitUntil([&] { return peer->isClosed(); }));
    EXPECT_TRUE(alerts->alerts().isEmpty());
}

TEST_F(EndToEnd, ClientSpeakingANewerApiIsAnsweredAlertedAndNotListed)
{
    ASSERT_NO_FATAL_FAILURE(startFramework(client.serverPort()));
    auto peer = acceptLoopbackClient();
    ASSERT_TRUE(peer);
    peer->sendFrame(KTDeviceFrameType::kDeviceInfo, 0, clientDescription(usbClientRecord(QStringLiteral("2.2"), "NEWER")));

    ASSERT_TRUE(waitUntil([&] { return usbEvents.count("refused") == 1; }));
    // Answered before it was judged; the answer may still be on its way to the peer.
    ASSERT_TRUE(waitUntil([&] { return !peer->framesOfType(KTDeviceFrameType::kCentralInfo).isEmpty(); }));
    // One description gets one answer, so the refusal adds no second info frame.
    EXPECT_EQ(peer->framesOfType(KTDeviceFrameType::kCentralInfo).size(), 1);
    const auto refused = usbEvents.clientsOf("refused").first();
    EXPECT_EQ(refused->apiVersion(), QStringLiteral("2.2"));
    // A refused client is reported through usbEvents, but it never joins the hub's list and no
    // connected post is made for it.
    EXPECT_TRUE(hub().clients().isEmpty());
    EXPECT_EQ(connectedPosts, 0);
    ASSERT_EQ(alerts->alerts().size(), 1);
    EXPECT_EQ(alerts->alerts().first().messageText, QStringLiteral("Update required."));
    EXPECT_TRUE(alerts->alerts().first().informativeText.startsWith(
        QStringLiteral("Rezerud needs to be updated in order to connect to this client.\n")));
    EXPECT_EQ(alerts->alerts().first().buttons, QStringList{QStringLiteral("OK")});

    // Its data goes nowhere. Every description is answered, so the second answer tells that the
    // frames before it were handled; a marker sent then is the first MIDI out.
    peer->sendFrame(KTDeviceFrameType::kSyncData, 0, velmora::test::oneControlConfiguration());
    peer->sendFrame(KTDeviceFrameType::kRangeData, 0, hex("01 01 00 81 FF"));
    peer->sendFrame(KTDeviceFrameType::kPureMIDI, 0, hex("30 07 40"));
    peer->sendFrame(KTDeviceFrameType::kDeviceInfo, 0, clientDescription(usbClientRecord(QStringLiteral("2.2"), "NEWER")));
    ASSERT_TRUE(waitUntil([&] { return peer->framesOfType(KTDeviceFrameType::kCentralInfo).size() == 2; }));
    // The refused client's MIDI frame came before the second answer and went nowhere. So the only
    // message the synth should hold is this marker, B0 01 01, and not anything from the 30 07 40
    // move.
    KTMIDIManager::shared()->sendWithController(1, 1, 0, true);
    ASSERT_TRUE(waitForMidi(1));
    EXPECT_EQ(synth->messages(), QList<QByteArray>{hex("B0 01 01")});
    EXPECT_FALSE(refused->configuration());
    // Nothing of the refused client keeps a transmission timer running.
    EXPECT_EQ(KTCentralTransmissionManager::sharedInstance()->timerCount(), 0u);
}

TEST_F(EndToEnd, FramesBeforeTheDescriptionAreDropped)
{
    // The limiter is reset first, so an earlier test's message cannot hold back the log line
    // checked below.
    KTLogRateLimiter::resetAllForTesting();
    KTLogCapture log;
    ASSERT_NO_FATAL_FAILURE(startFramework(client.serverPort()));
    auto peer = acceptLoopbackClient();
    ASSERT_TRUE(peer);
    peer->sendFrame(KTDeviceFrameType::kSyncData, 0, velmora::test::oneControlConfiguration());
    // Sent before the description, this move at 7F must never reach the synth. The move at 40
    // after the description is expected to be the first and only MIDI out.
    peer->sendFrame(KTDeviceFrameType::kPureMIDI, 0, hex("30 07 7F"));
    const auto described = describe(*peer, std::nullopt);
    ASSERT_TRUE(described);
    peer->sendFrame(KTDeviceFrameType::kPureMIDI, 0, hex("30 07 40"));

    ASSERT_TRUE(waitForMidi(1));
    EXPECT_EQ(synth->messages(), QList<QByteArray>{hex("B0 07 40")});
    // The configuration sent before the description was dropped, so the described client has none,
    // and the system log says so.
    EXPECT_FALSE(described->configuration());
    EXPECT_TRUE(log.systemContains(QStringLiteral("dropped a configuration from")));
}

// Builds a bare 16-byte frame header with version, type and payload size as big-endian 32-bit
// words at offsets 0, 4 and 12. The word at offset 8 stays zero; for example, header(1, 99, 4)
// gives 00000001 00000063 00000000 00000004.
QByteArray header(std::uint32_t version, std::uint32_t type, std::uint32_t payloadSize)
{
    QByteArray bytes(16, '\0');
    qToBigEndian(version, bytes.data());
    qToBigEndian(type, bytes.data() + 4);
    qToBigEndian(payloadSize, bytes.data() + 12);
    return bytes;
}

TEST_F(EndToEnd, BadFrameHeadersCloseTheChannelAndTheClientLeaves)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each header comes alone: the channel must not wait for, or make room for, its payload.
    const Case cases[] = {
        {"unknown type 99", header(1, 99, 4)},
        {"configuration announcing 0xFFFFFFFF bytes", header(1, KTDeviceFrameType::kSyncData, 0xFFFFFFFFu)},
        {"file announcing more than the file limit", header(1, KTDeviceFrameType::kFileRep, 0x80000000u)},
        {"version 2", header(2, KTDeviceFrameType::kPureMIDI, 3)},
    };
    ASSERT_NO_FATAL_FAILURE(startFramework(client.serverPort()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Events and post counts are cleared so that each case's expectations start from zero.
        usbEvents.calls.clear();
        connectedPosts = 0;
        disconnectedPosts = 0;
        auto peer = acceptLoopbackClient();
        ASSERT_TRUE(peer);
        const auto described = describe(*peer, std::nullopt);
        ASSERT_TRUE(described);
        peer->sendRaw(c.bytes);
        ASSERT_NO_FATAL_FAILURE(expectClientGone(described));
        EXPECT_TRUE(waitUntil([&] { return peer->isClosed(); }));
    }
}

}  // namespace
