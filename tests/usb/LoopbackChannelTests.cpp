/*
 * Drives the server connection manager's loop-back path against a real QTcpServer on 127.0.0.1.
 * That server's port is set as the local IPv4 port, and a fake usbmuxd hub keeps USB devices out
 * of it. The fixture builds a manager per test with short ping and retry intervals. acceptClient
 * waits for the manager to connect, then wraps the accepted socket in a FramePeer. Tests cover
 * pings, which frame types reach the delegate, a peer that never reads, refused files,
 * descriptions in XML and binary property lists, reconnection after loss, and how many frames one
 * turn of the main loop reads.
 */
#include "FramePeer.h"
#include "KTDeviceChannel.h"
#include "KTDeviceFrameHeader.h"
#include "KTDispatch.h"
#include "KTFakeUsbMuxHub.h"
#include "KTLog.h"
#include "PlistFixtures.h"
#include "RecordingCordlinkDelegate.h"
#include "TestSupport.h"
#include "VXCordlinkServerConnectionManager.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

using velmora::test::FramePeer;
using velmora::test::hex;
using velmora::test::plistBinary;
using velmora::test::plistXml;
using velmora::test::waitUntil;

namespace {

// A local client: a TCP server on 127.0.0.1 that the manager's loop-back cycle finds.
class LoopbackChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free loop-back port.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // A static setting, set before the manager is built, so its loop-back attempts aim at this
        // server.
        VXCordlinkServerConnectionManager::setLocalIPv4Port(server.serverPort());
        manager = std::make_unique<VXCordlinkServerConnectionManager>(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"),
                                                                      std::make_shared<KTFakeUsbMuxHub>(), intervals());
        manager->setDelegate(&delegate);
    }

    // Virtual so that a subclass can change one interval and keep the rest.
    virtual VXCordlinkServerConnectionManager::Intervals intervals() const
    {
        VXCordlinkServerConnectionManager::Intervals intervals;
        intervals.ping = 0.02;
        intervals.localIPv4Retry = 0.05;
        return intervals;
    }

    void TearDown() override { manager.reset(); }

    // Null when the manager never connects within the wait. The second wait's result is ignored;
    // the callers assert on the channel afterwards.
    std::unique_ptr<FramePeer> acceptClient()
    {
        if (!waitUntil([&] { return server.hasPendingConnections(); }))
            return nullptr;
        auto peer = std::make_unique<FramePeer>(std::unique_ptr<QIODevice>(server.nextPendingConnection()));
        waitUntil([&] { return manager->hasLocalIPv4Channel(); });
        return peer;
    }

    QTcpServer server;
    RecordingCordlinkDelegate delegate;
    std::unique_ptr<VXCordlinkServerConnectionManager> manager;
};

TEST_F(LoopbackChannel, ConnectsWithoutDeviceNumberAndIsPinged)
{
    KTLogCapture log;
    auto peer = acceptClient();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(manager->hasLocalIPv4Channel());
    ASSERT_EQ(manager->connectedChannels().size(), 1);
    const auto channel = manager->connectedChannels().first();
    // A loop-back channel carries no device number, and looking one up by no number finds nothing.
    EXPECT_EQ(channel->deviceID(), std::nullopt);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    EXPECT_EQ(channel->ktUserInfo(), address);
    EXPECT_TRUE(log.systemContains(QStringLiteral("Connected to ") + address));
    EXPECT_FALSE(manager->channelWithDeviceID(std::nullopt));

    ASSERT_TRUE(waitUntil([&] { return peer->framesOfType(KTDeviceFrameType::kPing).size() >= 2; }));
    const auto pings = peer->framesOfType(KTDeviceFrameType::kPing);
    // Ping tags are above zero and rise from one ping to the next.
    EXPECT_GT(pings.at(0).tag, 0u);
    EXPECT_GT(pings.at(1).tag, pings.at(0).tag);
    // Only one loop-back channel at a time.
    velmora::test::processEventsFor(200);
    // With a retry interval of 0.05, 200 ms leaves room for several more attempts; none reached
    // the server.
    EXPECT_FALSE(server.hasPendingConnections());
}

TEST_F(LoopbackChannel, FramesReachTheDelegateWithTheChannelAndNoDeviceNumber)
{
    auto peer = acceptClient();
    ASSERT_TRUE(peer);
    const auto channel = manager->connectedChannels().first();
    peer->sendFrame(KTDeviceFrameType::kSyncData, 0, QByteArrayLiteral("{\"cfg\":1}"));
    peer->sendFrame(101, 0, hex("01"));                             // accepted, ignored
    peer->sendFrame(KTDeviceFrameType::kSyncData, 0, QByteArray());  // empty: ignored
    peer->sendFrame(KTDeviceFrameType::kPureMIDI, 0, hex("903C7F"));
    peer->sendFrame(KTDeviceFrameType::kChangeData, 0, QByteArrayLiteral("{}"));
    peer->sendFrame(KTDeviceFrameType::kPing, 3, hex("00"));       // ignored
    peer->sendFrame(KTDeviceFrameType::kRangeData, 0, hex("0001 3F800000"));
    peer->sendFrame(KTDeviceFrameType::kCentralInfo, 0, QByteArrayLiteral("{}"));  // ignored
    peer->sendFrame(KTDeviceFrameType::kFileRep, 0, QByteArrayLiteral("{\"fileName\":\"a.mid\"}"));
    peer->sendFrame(KTDeviceFrameType::kTempo, 0, hex("0000000000005E40"));     // ignored
    // After five calls the extra 50 ms lets any frame meant to be ignored show up as a sixth call.
    ASSERT_TRUE(waitUntil([&] { return delegate.calls.size() >= 5; }));
    velmora::test::processEventsFor(50);

    const QStringList expectedMethods = {"didReceiveSyncData", "didReceivePureMIDIData", "didReceiveChangeData",
                                         "didReceiveRangeData", "didReceiveFileRepData"};
    const QList<QByteArray> expectedData = {QByteArrayLiteral("{\"cfg\":1}"), hex("903C7F"), QByteArrayLiteral("{}"),
                                            hex("0001 3F800000"), QByteArrayLiteral("{\"fileName\":\"a.mid\"}")};
    ASSERT_EQ(delegate.calls.size(), expectedMethods.size());
    for (qsizetype i = 0; i < expectedMethods.size(); ++i) {
        SCOPED_TRACE(expectedMethods.at(i).toStdString());
        EXPECT_EQ(delegate.calls.at(i).method, expectedMethods.at(i));
        EXPECT_EQ(delegate.calls.at(i).data, expectedData.at(i));
        EXPECT_EQ(delegate.calls.at(i).deviceID, std::nullopt);
        // Every call carries the loop-back channel itself, in the order the frames were sent.
        EXPECT_EQ(delegate.calls.at(i).channel, channel);
    }
    EXPECT_TRUE(channel->isConnected());
}

// Without pings: one written in the same turn just before a large frame would be the frame in flight,
// with the large one waiting behind it.
class QuietLoopbackChannel : public LoopbackChannel {
protected:
    VXCordlinkServerConnectionManager::Intervals intervals() const override
    {
        auto quiet = LoopbackChannel::intervals();
        quiet.ping = 600;
        return quiet;
    }
};

TEST_F(QuietLoopbackChannel, APeerThatNeverReadsIsClosedOnceTooMuchWaitsBehindTheFrameInFlight)
{
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    // The socket buffers at most one byte, so the kernel's receive space fills and the manager's
    // writes back up behind it.
    peer->setReadBufferSize(1);  // reads next to nothing from then on
    ASSERT_TRUE(waitUntil([&] { return manager->hasLocalIPv4Channel(); }));
    const auto channel = manager->connectedChannels().first();

    // A frame larger than the limit is fine on its own, and so is a little behind it.
    channel->sendFrame(KTDeviceFrameType::kFileRep, 0, QByteArray(8 * 1024 * 1024, 'f'));
    // An 8 MiB frame followed by 1 KiB must not close the channel.
    channel->sendFrame(KTDeviceFrameType::kCentralInfo, 0, QByteArray(1024, 'c'));
    velmora::test::processEventsFor(50);
    ASSERT_TRUE(channel->isConnected());

    std::optional<KTDeviceChannelError> failure;
    int sent = 0;
    const QByteArray answer(64 * 1024, 'c');
    // 1000 answers of 64 KiB cap the loop near 64 MiB, so a manager that never closes the channel
    // still ends the test. The expectation below then fails.
    while (channel->isConnected() && sent < 1000) {
        channel->sendFrame(KTDeviceFrameType::kCentralInfo, 0, answer, [&](const std::optional<KTDeviceChannelError>& error) {
            if (error)
                failure = error;
        });
        ++sent;
        // Gives the channel a turn to write and to notice that too much waits.
        velmora::test::processEventsFor(1);
    }
    EXPECT_FALSE(channel->isConnected()) << "unsent bytes grew without bound";
    // The manager soon connects again to the server, which still listens: the closed channel is the
    // one to look at.
    ASSERT_TRUE(waitUntil([&] { return failure.has_value() && !manager->connectedChannels().contains(channel); }));
}

TEST_F(LoopbackChannel, AFileTheDelegateDoesNotWantIsSkippedAndTheChannelStays)
{
    // Refuses every file, so the 4 MiB file frame should be skipped while the channel stays open.
    struct RefusingFiles : RecordingCordlinkDelegate {
        bool shouldReceiveFileOnChannel(const std::shared_ptr<KTDeviceChannel>&) const override { return false; }
    } refusing;
    manager->setDelegate(&refusing);
    KTLogCapture log;
    auto peer = acceptClient();
    ASSERT_TRUE(peer);
    const auto channel = manager->connectedChannels().first();
    peer->sendFrame(KTDeviceFrameType::kFileRep, 0, QByteArray(4 * 1024 * 1024, 'f'));
    peer->sendFrame(KTDeviceFrameType::kSyncData, 0, QByteArrayLiteral("{\"cfg\":1}"));
    ASSERT_TRUE(waitUntil([&] { return !refusing.calls.isEmpty(); }));
    velmora::test::processEventsFor(50);
    ASSERT_EQ(refusing.calls.size(), 1);
    // The sync frame sent after the skipped file still arrives, so the file's payload was passed
    // over rather than mixed into the stream.
    EXPECT_EQ(refusing.calls.first().method, QStringLiteral("didReceiveSyncData"));
    EXPECT_TRUE(channel->isConnected());
    EXPECT_TRUE(log.systemContains(QStringLiteral("skipped: no accepted client")));
    // refusing is a local of this test body, and the manager lives until TearDown, so the
    // fixture's delegate is put back.
    manager->setDelegate(&delegate);
}

TEST_F(LoopbackChannel, DescriptionInXmlAndBinaryReachesTheDelegateAsADictionary)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);  // XML dates carry whole seconds
    const QVariantMap client{{"productID", "Zuzezi"}, {"apiVersion", "2.1"}, {"uniqueIdentifier", "4B1D"}, {"type", "usb"}};
    const QVariantMap description{
        {"usbClient", client},
        {"count", 5},
        {"negative", -3},
        {"ratio", 0.25},
        {"enabled", true},
        {"when", when},
        {"blob", hex("00FF10")},
        {"list", QVariantList{7, "two"}},
    };
    auto peer = acceptClient();
    ASSERT_TRUE(peer);
    const auto channel = manager->connectedChannels().first();

    // The same description is sent in both encodings over one channel, and calls are cleared each
    // round so the first call belongs to this payload.
    for (const QByteArray& payload : {plistXml(description), plistBinary(description)}) {
        delegate.calls.clear();
        peer->sendFrame(KTDeviceFrameType::kDeviceInfo, 0, payload);
        ASSERT_TRUE(waitUntil([&] { return delegate.count("didConnectToDeviceID") == 1; }));
        const CordlinkDelegateCall call = delegate.calls.first();
        EXPECT_EQ(call.deviceID, std::nullopt);
        EXPECT_EQ(call.channel, channel);
        // The decoded description arrives nested under a single "info" key.
        ASSERT_EQ(call.info.keys(), QStringList{"info"});
        const QVariantMap info = call.info.value("info").toMap();
        EXPECT_EQ(info.value("usbClient").toMap(), client);
        // Integers come back as LongLong even though they went in as int. This is why the list is
        // compared with 7LL.
        EXPECT_EQ(info.value("count").typeId(), QMetaType::LongLong);
        EXPECT_EQ(info.value("count").toLongLong(), 5);
        EXPECT_EQ(info.value("negative").toLongLong(), -3);
        EXPECT_EQ(info.value("ratio").typeId(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(info.value("ratio").toDouble(), 0.25);
        EXPECT_EQ(info.value("enabled").typeId(), QMetaType::Bool);
        EXPECT_TRUE(info.value("enabled").toBool());
        EXPECT_EQ(info.value("when").toDateTime(), when);
        EXPECT_EQ(info.value("blob").toByteArray(), hex("00FF10"));
        EXPECT_EQ(info.value("list").toList(), (QVariantList{7LL, "two"}));
    }
}

TEST_F(LoopbackChannel, LostClientIsReportedWithItsChannelAndFoundAgain)
{
    auto peer = acceptClient();
    ASSERT_TRUE(peer);
    const auto channel = manager->connectedChannels().first();
    // Closing the client's end must be reported once, with the lost channel and no device number.
    peer->close();
    ASSERT_TRUE(waitUntil([&] { return delegate.count("didDisconnectFromDeviceID") == 1; }));
    const CordlinkDelegateCall loss = delegate.calls.last();
    EXPECT_EQ(loss.deviceID, std::nullopt);
    EXPECT_EQ(loss.channel, channel);
    EXPECT_FALSE(manager->hasLocalIPv4Channel());
    EXPECT_TRUE(manager->connectedChannels().isEmpty());

    // The server still listens, so the manager connects again, and the new channel is a different
    // object.
    auto again = acceptClient();
    ASSERT_TRUE(again);
    ASSERT_TRUE(manager->hasLocalIPv4Channel());
    EXPECT_NE(manager->connectedChannels().first(), channel);
}

}  // namespace

namespace {

// Counts the range frames that arrive in one turn of the main loop: a turn ends when a block
// posted at its first frame runs.
class TurnCountingDelegate : public RecordingCordlinkDelegate {
public:
    // The first range frame of a turn posts a block. Frames delivered before that block runs count
    // toward the same turn, and the block records the highest count and resets it.
    void didReceiveRangeData(VXCordlinkConnectionManager* manager, const QByteArray& data, std::optional<std::uint32_t> deviceID,
                             const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        RecordingCordlinkDelegate::didReceiveRangeData(manager, data, deviceID, channel);
        if (framesThisTurn++ == 0)
            KTDispatch::async([this] {
                mostFramesInATurn = std::max(mostFramesInATurn, framesThisTurn);
                framesThisTurn = 0;
            });
    }
    int framesThisTurn = 0;
    int mostFramesInATurn = 0;
};

TEST(LoopbackChannelReading, AFastSenderIsReadAChunkPerTurnInOrder)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    VXCordlinkServerConnectionManager::setLocalIPv4Port(server.serverPort());
    VXCordlinkServerConnectionManager::Intervals intervals;
    intervals.localIPv4Retry = 0.05;
    TurnCountingDelegate delegate;
    auto manager = std::make_unique<VXCordlinkServerConnectionManager>(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"),
                                                                       std::make_shared<KTFakeUsbMuxHub>(), intervals);
    manager->setDelegate(&delegate);
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    ASSERT_TRUE(waitUntil([&] { return manager->hasLocalIPv4Channel(); }));

    // Numbered range packets, 2 MiB in all, pushed into the kernel while the main loop waits.
    constexpr int kFrames = 2 * 1024 * 1024 / 24;
    QByteArray bytes;
    for (int i = 0; i < kFrames; ++i) {
        QByteArray payload(8, Qt::Uninitialized);
        // The first four payload bytes number the frame, so the order can be checked on arrival.
        qToBigEndian<quint32>(static_cast<quint32>(i), payload.data());
        qToBigEndian<quint32>(0x3F800000u, payload.data() + 4);
        bytes += velmora::test::encodeFrame(KTDeviceFrameType::kRangeData, 0, payload);
    }
    peer->write(bytes);
    // Blocking waits let the bytes reach the kernel while the manager's main loop cannot read
    // them.
    for (int i = 0; i < 20 && peer->bytesToWrite() > 0; ++i)
        peer->waitForBytesWritten(20);

    ASSERT_TRUE(waitUntil([&] { return delegate.calls.size() == kFrames; }, 60000));
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(qFromBigEndian<quint32>(delegate.calls.at(i).data.constData()), static_cast<quint32>(i));
    // One 64 KiB read holds about 2700 of these frames; a socket notice may add a read to a turn.
    EXPECT_LE(delegate.mostFramesInATurn, 3 * 65536 / 24);
    manager->setDelegate(nullptr);
}

}  // namespace
