/*
 * Exercises the server connection manager against a fake USB hub whose per-device connect
 * behaviour the tests script: refuse by default, fail, or accept. The fixture points the
 * process-wide loop-back port at an unused port, builds the manager only when start() is called,
 * and records every delegate callback. The tests drive attach, detach and frame traffic through
 * the hub, then wait for the manager's channel list, scanner timer, delegate record and log lines
 * to settle. Together they cover USB-only filtering, duplicate attaches, rescans after refusal or
 * loss, single loss reports, frame errors, ping tags, device-info parsing, teardown and parsing of
 * the port environment variable.
 */
#include "FramePeer.h"
#include "KTDeviceChannel.h"
#include "KTDeviceFrameHeader.h"
#include "KTFakeUsbMuxHub.h"
#include "KTLogCapture.h"
#include "RecordingCordlinkDelegate.h"
#include "TestSupport.h"
#include "UsbTestPorts.h"
#include "VXCordlinkServerConnectionManager.h"

#include <QLocalSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using velmora::test::FramePeer;
using velmora::test::hex;
using velmora::test::processEventsFor;
using velmora::test::waitUntil;
using Behaviour = KTFakeUsbMuxHub::ConnectBehaviour;

namespace {

// Members are destroyed in reverse order, so the manager goes before the delegate it points at,
// and closedPort outlives everything else.
class ServerManagerWithFakeHub : public ::testing::Test {
protected:
    // First, so that it is let go last.
    UnusedLoopbackPort closedPort;

    void SetUp() override
    {
        // The loop-back port is static, process-wide state, so it must be set before start()
        // constructs the manager; every test using this fixture resets it.
        VXCordlinkServerConnectionManager::setLocalIPv4Port(closedPort.port());
        hub = std::make_shared<KTFakeUsbMuxHub>();
    }

    // Destroys the manager while the hub and the recording delegate it uses still exist.
    void TearDown() override { manager.reset(); }

    // The manager is built here rather than in SetUp, so a test can script hub behaviour or choose
    // intervals before the manager first watches the hub.
    void start(VXCordlinkServerConnectionManager::Intervals intervals = fastIntervals())
    {
        manager = std::make_unique<VXCordlinkServerConnectionManager>(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.2"), hub, intervals);
        manager->setDelegate(&delegate);
    }

    // Short intervals let several rescans and pings happen within one waitUntil; the slow-rescan
    // test sets 3600 for a timer that must not fire.
    static VXCordlinkServerConnectionManager::Intervals fastIntervals()
    {
        VXCordlinkServerConnectionManager::Intervals intervals;
        intervals.rescan = 0.05;
        intervals.ping = 0.02;
        intervals.localIPv4Retry = 0.05;
        return intervals;
    }

    // Attaches an accepting device and returns the client's end once the channel is listed.
    std::unique_ptr<FramePeer> connectDevice(std::uint32_t deviceID)
    {
        // The behaviour is set before the attach so that the very first connect attempt is
        // accepted.
        hub->setConnectBehaviour(deviceID, Behaviour::Accept);
        hub->attach(deviceID);
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value; a failure yields nullptr, which callers then ASSERT on.
        EXPECT_TRUE(waitUntil([&] { return manager->channelWithDeviceID(deviceID) != nullptr; }));
        auto socket = hub->takePeer(deviceID);
        EXPECT_TRUE(socket);
        return socket ? std::make_unique<FramePeer>(std::move(socket)) : nullptr;
    }

    std::shared_ptr<KTFakeUsbMuxHub> hub;
    RecordingCordlinkDelegate delegate;
    std::unique_ptr<VXCordlinkServerConnectionManager> manager;
};

TEST_F(ServerManagerWithFakeHub, StartsListeningAndConnectsOnlyToUsbDevices)
{
    KTLogCapture log;
    start();
    EXPECT_TRUE(hub->isWatching());
    EXPECT_TRUE(log.systemContains(QStringLiteral("VXCordlinkServerConnectionManager init product=Velmora Rezerud version=1.2")));

    // Device 1 is attached twice and device 3 carries no type, so the expected list {1, 3} shows
    // both the duplicate being dropped and the Network device never being tracked.
    hub->attach(1, QStringLiteral("USB"));
    hub->attach(2, QStringLiteral("Network"));
    hub->attach(3, std::nullopt);  // no type given: taken as USB
    hub->attach(1, QStringLiteral("USB"));

    EXPECT_EQ(manager->attachedDeviceIDs(), (QList<std::uint32_t>{1, 3}));
    EXPECT_TRUE(log.systemContains(QStringLiteral("ignoring Network device #2 (not USB)")));
    // Connect requests are made asynchronously, so the test waits for two before reading them;
    // they are expected in attach order, each to port 4699.
    ASSERT_TRUE(waitUntil([&] { return hub->connectRequestCount() >= 2; }));
    const auto requests = hub->connectRequests();
    EXPECT_EQ(requests.at(0), (QPair<std::uint32_t, std::uint16_t>{1, 4699}));
    EXPECT_EQ(requests.at(1), (QPair<std::uint32_t, std::uint16_t>{3, 4699}));
    for (const auto& request : requests)
        EXPECT_NE(request.first, 2u);
}

TEST_F(ServerManagerWithFakeHub, DeviceAttachedTwiceGetsOneChannel)
{
    start();
    hub->setConnectBehaviour(5, Behaviour::Accept);
    hub->attach(5);
    hub->attach(5);
    ASSERT_TRUE(waitUntil([&] { return manager->connectedChannels().size() == 1; }));
    // Leaves time for any stray second connect attempt triggered by the repeated attach to show up
    // before the counts are checked.
    processEventsFor(100);
    EXPECT_EQ(manager->attachedDeviceIDs(), QList<std::uint32_t>{5});
    EXPECT_EQ(manager->connectedChannels().size(), 1);
    EXPECT_EQ(hub->connectRequestCount(), 1);
    const auto channel = manager->channelWithDeviceID(5);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->deviceID(), std::optional<std::uint32_t>(5));
    // The channel's user info is the device ID written in decimal.
    EXPECT_EQ(channel->ktUserInfo(), QStringLiteral("5"));
    // No scanner timer exists once every attached device has a channel.
    EXPECT_FALSE(manager->scannerTimer());
}

TEST_F(ServerManagerWithFakeHub, RefusedDeviceIsTriedAgainByTheRescanUntilItConnects)
{
    KTLogCapture log;
    start();
    hub->attach(7);  // refuses: no app listening on the device
    // With the default refusing behaviour, three requests mean the first attempt plus at least two
    // retries driven by the rescan.
    ASSERT_TRUE(waitUntil([&] { return hub->connectRequestCount() >= 3; }));
    EXPECT_TRUE(log.systemContains(QStringLiteral("connection refused by device #7 — no Velmora app listening on port 4699")));
    EXPECT_TRUE(log.systemContains(QStringLiteral("cordlink scanForClients")));
    EXPECT_TRUE(manager->scannerTimer());
    EXPECT_EQ(manager->attachedDevicesIDsThatAreNotConnected(), QList<std::uint32_t>{7});

    hub->setConnectBehaviour(7, Behaviour::Fail);
    const int before = hub->connectRequestCount();
    // Switching to Fail shows that a usbmuxd error, like a refusal, leaves the device queued for
    // further rescans.
    ASSERT_TRUE(waitUntil([&] { return log.systemContains(QStringLiteral("Failed to connect to device #7: 7 usbmuxd error")); }));
    EXPECT_GT(hub->connectRequestCount(), before);

    hub->setConnectBehaviour(7, Behaviour::Accept);
    ASSERT_TRUE(waitUntil([&] { return manager->channelWithDeviceID(7) != nullptr; }));
    // The timer is dropped as soon as the last unconnected device gets a channel.
    EXPECT_FALSE(manager->scannerTimer());
    EXPECT_TRUE(manager->attachedDevicesIDsThatAreNotConnected().isEmpty());
}

TEST_F(ServerManagerWithFakeHub, DetachClosesTheChannelAndReportsTheLossOnce)
{
    start();
    auto peer = connectDevice(7);
    ASSERT_TRUE(peer);
    const auto channel = manager->channelWithDeviceID(7);

    // Everything checked right after detach is checked without waiting, so the removal and the
    // single loss report happen during the detach call itself.
    hub->detach(7);
    EXPECT_TRUE(manager->attachedDeviceIDs().isEmpty());
    EXPECT_TRUE(manager->connectedChannels().isEmpty());
    EXPECT_FALSE(channel->isConnected());
    ASSERT_EQ(delegate.count(QStringLiteral("didDisconnectFromDeviceID")), 1);
    const auto loss = delegate.callsOf(QStringLiteral("didDisconnectFromDeviceID")).first();
    EXPECT_EQ(loss.deviceID, std::optional<std::uint32_t>(7));
    EXPECT_EQ(loss.channel, channel);

    // Once the client's end has closed and events have run, the count must still be one: the
    // socket closing must not report the same loss again.
    ASSERT_TRUE(waitUntil([&] { return peer->isClosed(); }));
    processEventsFor(100);
    EXPECT_EQ(delegate.count(QStringLiteral("didDisconnectFromDeviceID")), 1);
    EXPECT_FALSE(manager->scannerTimer()) << "no other attached device waits for a channel";
}

TEST_F(ServerManagerWithFakeHub, DetachStartsTheRescanWhenAnotherDeviceIsUnconnected)
{
    VXCordlinkServerConnectionManager::Intervals slowRescan = fastIntervals();
    // Existing comment aside, 3600 keeps a rescan from reconnecting device 8 while the test
    // watches the timer.
    slowRescan.rescan = 3600;  // armed, never firing during the test
    start(slowRescan);
    auto peer = connectDevice(7);
    ASSERT_TRUE(peer);
    hub->setConnectBehaviour(8, Behaviour::Accept);
    hub->attach(8);
    ASSERT_TRUE(waitUntil([&] { return manager->channelWithDeviceID(8) != nullptr; }));
    EXPECT_FALSE(manager->scannerTimer());
    // Device 8's channel ends while it stays attached; then 7 is detached.
    manager->channelWithDeviceID(8)->close();
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("didDisconnectFromDeviceID")) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return manager->scannerTimer() != nullptr; }));
    // Only the detach may start it again.
    manager->scannerTimer()->stop();
    hub->detach(7);
    ASSERT_TRUE(waitUntil([&] { return manager->scannerTimer() != nullptr; }));
    EXPECT_EQ(manager->attachedDevicesIDsThatAreNotConnected(), QList<std::uint32_t>{8});
}

TEST_F(ServerManagerWithFakeHub, ChannelEndedByTheClientIsReportedAndReconnected)
{
    start();
    auto peer = connectDevice(4);
    ASSERT_TRUE(peer);
    const auto first = manager->channelWithDeviceID(4);
    // The client ends the channel from its side this time, unlike the detach and manager-side
    // close tests.
    peer->close();
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("didDisconnectFromDeviceID")) == 1; }));
    EXPECT_EQ(delegate.calls.last().channel, first);
    EXPECT_EQ(delegate.calls.last().deviceID, std::optional<std::uint32_t>(4));
    // The device is still attached: the rescan opens a new channel.
    ASSERT_TRUE(waitUntil([&] {
        const auto current = manager->channelWithDeviceID(4);
        return current && current != first;
    }));
    // Exactly two requests: the first connect and one reconnection by the rescan, with no extra
    // attempts in between.
    EXPECT_EQ(hub->connectRequestCount(), 2);
}

// name labels the trace, bytes are sent raw after a good frame, logLine is null when no particular
// log line is expected, and endsWithError says whether "frame error" must appear in the log.
struct BreakingInput {
    const char* name;
    QByteArray bytes;
    const char* logLine;
    bool endsWithError;
};

TEST_F(ServerManagerWithFakeHub, BadFramesEndTheChannelAndTheLossIsReportedOnce)
{
    // Each header is four big-endian 32-bit words: version, type, a third word that is zero here,
    // and payload length. For example "type 99" is version 1, type 0x63 = 99, then length 1
    // followed by one payload byte; a frame of type 0 and length 0 ends the stream without any log
    // line.
    const std::vector<BreakingInput> inputs = {
        {"type 99", hex("00000001 00000063 00000000 00000001 00"), "Unexpected frame of type 99 — closing channel", false},
        {"type 114", hex("00000001 00000072 00000000 00000000"), "Unexpected frame of type 114 — closing channel", false},
        {"end of stream", hex("00000001 00000000 00000000 00000000"), nullptr, false},
        {"version 2", hex("00000002 0000006C 00000000 00000001 05"), "frame header of version 2", true},
        {"4 GiB announced", hex("00000001 0000006C 00000000 FFFFFFFF"), "announces 4294967295 bytes", true},
    };
    start();
    // Pre-incremented, so the inputs use devices 21 to 25 and a device left from an earlier input
    // cannot be mistaken for the current one.
    std::uint32_t deviceID = 20;
    for (const BreakingInput& input : inputs) {
        SCOPED_TRACE(input.name);
        KTLogCapture log;
        // Cleared so that both counts below cover the current input only.
        delegate.calls.clear();
        auto peer = connectDevice(++deviceID);
        ASSERT_TRUE(peer);
        // A good frame first: it is delivered before the bad one ends the channel.
        peer->sendFrame(KTDeviceFrameType::kRangeData, 0, hex("0102"));
        peer->sendRaw(input.bytes);
        ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("didDisconnectFromDeviceID")) == 1; }));
        EXPECT_EQ(delegate.count(QStringLiteral("didReceiveRangeData")), 1);
        EXPECT_FALSE(manager->channelWithDeviceID(deviceID));
        if (input.logLine) {
            EXPECT_TRUE(log.systemContains(QString::fromUtf8(input.logLine)));
        }
        // Comparing with endsWithError checks both ways: the frame-error line must appear for the
        // last two inputs and must not for the first three.
        EXPECT_EQ(log.systemContains(QStringLiteral("frame error")), input.endsWithError);
        ASSERT_TRUE(waitUntil([&] { return peer->isClosed(); }));
        hub->detach(deviceID);  // keeps the rescan from reconnecting it
        // Gives a late duplicate loss report time to arrive before the count is checked again.
        processEventsFor(50);
        EXPECT_EQ(delegate.count(QStringLiteral("didDisconnectFromDeviceID")), 1);
    }
}

TEST_F(ServerManagerWithFakeHub, PingsEveryChannelWithConsecutiveProcessWideTags)
{
    start();
    auto first = connectDevice(1);
    auto second = connectDevice(2);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(waitUntil([&] {
        // Device 1 is listed first and is pinged alone before device 2 exists, so it is expected
        // to have one more ping than device 2.
        return first->framesOfType(KTDeviceFrameType::kPing).size() >= 4 && second->framesOfType(KTDeviceFrameType::kPing).size() >= 3;
    }));
    std::set<std::uint32_t> firstTags;
    std::set<std::uint32_t> secondTags;
    for (const auto& frame : first->framesOfType(KTDeviceFrameType::kPing)) {
        EXPECT_TRUE(frame.payload.isEmpty());
        EXPECT_TRUE(firstTags.insert(frame.tag).second) << "tag used twice";
    }
    for (const auto& frame : second->framesOfType(KTDeviceFrameType::kPing))
        EXPECT_TRUE(secondTags.insert(frame.tag).second) << "tag used twice";
    // Once both are listed, each cycle pings the first and then the second with the next tag.
    int pairedCycles = 0;
    for (std::uint32_t tag : secondTags) {
        EXPECT_EQ(firstTags.count(tag), 0u);
        if (firstTags.count(tag - 1))
            ++pairedCycles;
    }
    EXPECT_EQ(static_cast<std::size_t>(pairedCycles), secondTags.size());
    // Nothing between cycles draws from the counter: the next tag follows the last one sent.
    const std::uint32_t highest = std::max(*firstTags.rbegin(), *secondTags.rbegin());
    // Whatever nextTag returns must lie above every tag sent, since tags are drawn from one
    // counter shared by every channel.
    EXPECT_GT(KTDeviceChannel::nextTag(), highest);
}

TEST_F(ServerManagerWithFakeHub, DescriptionThatIsNotADictionaryIsIgnoredAndTheChannelStays)
{
    KTLogCapture log;
    start();
    auto peer = connectDevice(9);
    ASSERT_TRUE(peer);
    // Three device-info payloads that are not a dictionary: text that is not a property list, a
    // property list whose root is an array, and an empty payload.
    peer->sendFrame(KTDeviceFrameType::kDeviceInfo, 0, QByteArrayLiteral("not a property list"));
    peer->sendFrame(KTDeviceFrameType::kDeviceInfo, 0, QByteArrayLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"));
    peer->sendFrame(KTDeviceFrameType::kDeviceInfo, 0, QByteArray());
    peer->sendFrame(KTDeviceFrameType::kSyncData, 0, hex("7B7D"));
    // Frames are handled in order, so once the sync-data frame arrives all three device-info
    // frames have been handled.
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("didReceiveSyncData")) == 1; }));
    EXPECT_EQ(delegate.count(QStringLiteral("didConnectToDeviceID")), 0);
    EXPECT_TRUE(log.systemContains(QStringLiteral("is not a property-list dictionary; ignored")));
    EXPECT_TRUE(manager->channelWithDeviceID(9)->isConnected());
}

TEST_F(ServerManagerWithFakeHub, DestroyedWhileAttemptsAndSendsAreUnderWayIsQuiet)
{
    start();
    auto peer = connectDevice(3);
    ASSERT_TRUE(peer);
    // The default refusing behaviour means device 4's connect attempt is still under way when the
    // manager is destroyed.
    hub->attach(4);  // refused, attempt under way
    manager->pingChannel(manager->channelWithDeviceID(3));
    // The manager is destroyed with a refused attempt and a ping both pending; the assertions
    // below require no loss report and the client's end closed.
    manager.reset();
    processEventsFor(100);
    EXPECT_EQ(delegate.count(QStringLiteral("didDisconnectFromDeviceID")), 0);
    EXPECT_TRUE(peer->isClosed());
}

TEST(LoopbackPortFromEnvironment, AValueThatIsNoPortIsSaidAndThePortUsedIsNamed)
{
    struct Case {
        const char* value;
        std::uint16_t port;
        bool warned;
    };
    const Case cases[] = {
        {"", 4699, false},
        {"4700", 4700, false},
        {"65535", 65535, false},
        {"abc", 4699, true},
        {"99999", 4699, true},
        {"0", 4699, true},
        {"-1", 4699, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        qputenv("KTCENTRAL_USB_LOOPBACK_PORT", c.value);
        KTLogCapture log;
        EXPECT_EQ(VXCordlinkServerConnectionManager::localIPv4PortFromEnvironment(), c.port);
        const QString said = QStringLiteral("KTCENTRAL_USB_LOOPBACK_PORT=\"%1\" is not a port number (1 to 65535); "
                                            "the loop-back channel uses port 4699").arg(QLatin1String(c.value));
        // On failure, all captured log lines are printed so that a wording difference in the
        // warning can be seen.
        EXPECT_EQ(log.systemContains(said), c.warned) << log.systemLines().join('\n').toStdString();
    }
    // Removed so that later tests in the process do not see the last value that was set.
    qunsetenv("KTCENTRAL_USB_LOOPBACK_PORT");
}

}  // namespace
