/*
 * Implements the end-to-end fixture. SetUp starts a private JACK server, selects it for MIDI
 * through the environment, clears two stored user defaults and registers observers that count
 * connection posts and log transmitting notifications. startFramework must follow: it sets the
 * loop-back port, starts the framework and connects its output port to the synth reader.
 * acceptLoopbackClient then takes the framework's socket, describe does the handshake, playSession
 * drives a session and expectClientGone checks the exit. TearDown drops the reader and the hub's
 * delegate before releasing the framework, and prints jackd's output when the test failed.
 */
#include "EndToEndFixture.h"

#include "ClientMessageFixtures.h"
#include "UsbClientFixtures.h"
#include "FrameworkSupport.h"
#include "KTAlertPresenter.h"
#include "KTCentralConnectionManager.h"
#include "KTCentralCordlinkManager.h"
#include "KTCentralTransmissionManager.h"
#include "KTDeviceChannel.h"
#include "KTDeviceFrameHeader.h"
#include "KTEncodedConfiguration.h"
#include "KTUserDefaults.h"
#include "TestSupport.h"
#include "VXCordlinkServerConnectionManager.h"
#include "VXUSBClient.h"
#include "VelmoraCoreBaseMac.h"
#include "ZipUtils.h"

#include <QJsonDocument>

#include <iostream>

namespace velmora::test {

namespace {

// Key of the last-connected marker: removed in SetUp so that describe reads only a value written
// during this test.
const QString kLastConnectedAt = QString::fromLatin1(KTCentralConnectionManager::kLastConnectedAtKey);

}  // namespace

void EndToEnd::SetUp()
{
    // GTEST_SKIP only returns from SetUp, so derived fixtures must check IsSkipped before going
    // on.
    if (!JackServer::isAvailable())
        GTEST_SKIP() << "jackd is not installed";
    ASSERT_TRUE(jack.start()) << jack.errorString().toStdString();
    // Set before startFramework instantiates the framework, and unset again in TearDown.
    qputenv("KTCENTRAL_MIDI_API", "jack");
    // Clearing the stored output choice and the marker keeps values from an earlier run from
    // leaking into this one.
    KTUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("output"));
    KTUserDefaults::standardUserDefaults().removeObjectForKey(kLastConnectedAt);
    // Never the machine's own usbmuxd.
    ASSERT_TRUE(usbmuxd.isListening());
    usbmuxd.exportAddress();
    KTAlertPresenter::setShared(alerts);
    // Port 0 lets the system choose a free port; the chosen client.serverPort() is what a caller
    // passes to startFramework.
    ASSERT_TRUE(client.listen(QHostAddress::LocalHost, 0));
    product = jack.clientName(QStringLiteral("Velmora Rezerud"));

    // Registered before the framework starts, so the first connected post and the first indicator
    // notification are already counted; the tokens live in observers until TearDown clears them.
    KTNotificationCenter& center = KTNotificationCenter::defaultCenter();
    observers.push_back(center.addObserver(QString::fromLatin1(KTHandoffMacClientConnectedNotification), nullptr,
                                           [this](const KTNotification&) { ++connectedPosts; }));
    observers.push_back(center.addObserver(QString::fromLatin1(KTHandoffMacClientDisconnectedNotification), nullptr,
                                           [this](const KTNotification&) { ++disconnectedPosts; }));
    for (const char* name : {KTCentralTransmissionManagerIsTransmitting, KTCentralTransmissionManagerStoppedTransmitting}) {
        observers.push_back(center.addObserver(QString::fromLatin1(name), nullptr, [this](const KTNotification& notification) {
            const auto sender = notification.userInfo.value(QStringLiteral("client")).value<std::shared_ptr<VXClient>>();
            transmitting.append({notification.name, sender.get()});
        }));
    }
}

void EndToEnd::TearDown()
{
    // The reader is dropped first, and the hub's delegate cleared, so nothing calls into fixture
    // members while the framework is released. sharedInstance is checked because startFramework
    // may never have run.
    synth.reset();
    if (KTCentralConnectionManager* shared = KTCentralConnectionManager::sharedInstance())
        shared->setUsbDelegate(nullptr);
    releaseFramework();
    observers.clear();
    qunsetenv("KTCENTRAL_MIDI_API");
    if (HasFailure())
        std::cerr << "jackd " << jack.name().toStdString() << " said:\n" << jack.serverOutput().toStdString();
}

void EndToEnd::startFramework(std::uint16_t loopbackPort)
{
    VXCordlinkServerConnectionManager::setLocalIPv4Port(loopbackPort);
    // Taken before the framework starts; describe requires the last-connected marker to be no
    // earlier than this, less one second of slack.
    startedAt = QDateTime::currentDateTime();
    VelmoraCoreBaseMac::instantiateWithProductToSendOut(product, QStringLiteral("1.2"), QStringLiteral("2.1"));
    ASSERT_TRUE(VelmoraCoreBaseMac::isInitiated());
    hub().setUsbDelegate(&usbEvents);

    synth = std::make_unique<MidiReader>(jack.clientName(QStringLiteral("synth")));
    // A full JACK port name, client then port: for a product named X this is "X:X Output".
    const QString source = product + QLatin1Char(':') + product + QStringLiteral(" Output");
    ASSERT_TRUE(jack.connect(source, synth->listen()))
        << synth->errorString().toStdString() << "; ports: " << jack.portNames().join(", ").toStdString();
}

// Waits up to 20 s for the framework's socket, so the 2 s retry cycle has many chances. It returns
// null if no socket arrives or if the cordlink manager never reports its local IPv4 channel.
std::unique_ptr<FramePeer> EndToEnd::acceptLoopbackClient()
{
    // The loop-back cycle tries again every 2 s.
    if (!waitUntil([&] { return client.hasPendingConnections(); }, 20000))
        return nullptr;
    auto peer = std::make_unique<FramePeer>(std::unique_ptr<QIODevice>(client.nextPendingConnection()));
    if (!waitUntil([] { return KTCentralCordlinkManager::shared()->connectionManager().hasLocalIPv4Channel(); }))
        return nullptr;
    return peer;
}

KTCentralConnectionManager& EndToEnd::hub() const
{
    return *KTCentralConnectionManager::sharedInstance();
}

// Twenty-second limit for the reader to hold count messages in total, not count new ones.
bool EndToEnd::waitForMidi(qsizetype count)
{
    return synth->waitForMessages(count, 20000);
}

// Sends the device description with tag 0 and expects exactly one central-info answer, with tag 0
// and the name and versions given in startFramework. It then checks the hub lists this one client
// as the delegate reported it, with the given device ID and a channel, one connected post and a
// fresh marker.
std::shared_ptr<VXUSBClient> EndToEnd::describe(FramePeer& peer, std::optional<std::uint32_t> deviceID)
{
    peer.sendFrame(KTDeviceFrameType::kDeviceInfo, 0,
                   clientDescription(usbClientRecord(QStringLiteral("2.1"), QStringLiteral("E2E-CLIENT"))));

    EXPECT_TRUE(waitUntil([&] { return peer.framesOfType(KTDeviceFrameType::kCentralInfo).size() == 1; }));
    const auto answers = peer.framesOfType(KTDeviceFrameType::kCentralInfo);
    // The guard keeps a missing answer as a failed expectation rather than reading from an empty
    // list.
    if (!answers.isEmpty()) {
        EXPECT_EQ(answers.first().tag, 0u);
        const QVariantMap central = QJsonDocument::fromJson(answers.first().payload).toVariant().toMap();
        EXPECT_EQ(central, (QVariantMap{{"name", KTCentralCordlinkManager::localName()},
                                        {"version", "1.2"},
                                        {"apiVersion", "2.1"},
                                        {"minApi", "2.1"}}));
    }

    EXPECT_TRUE(waitUntil([&] { return usbEvents.count("connected") == 1; }));
    const auto listed = hub().usbClients();
    EXPECT_EQ(listed.size(), 1);
    // Only a wrong list size returns null; every other mismatch is recorded and the client is
    // still returned.
    if (listed.size() != 1)
        return nullptr;
    const std::shared_ptr<VXUSBClient> described = listed.first();
    EXPECT_EQ(usbEvents.clientsOf("connected").value(0), described);
    EXPECT_EQ(described->state(), 1);
    EXPECT_EQ(described->uniqueIdentifier(), QStringLiteral("E2E-CLIENT"));
    EXPECT_EQ(described->deviceID(), deviceID);
    EXPECT_TRUE(described->channel());
    EXPECT_EQ(connectedPosts, 1);
    const QDateTime marker = KTUserDefaults::standardUserDefaults().dateForKey(kLastConnectedAt);
    EXPECT_TRUE(marker.isValid());
    EXPECT_GE(marker, startedAt.addSecs(-1));
    return described;
}

void EndToEnd::playSession(FramePeer& peer, const std::shared_ptr<VXUSBClient>& client)
{
    ASSERT_TRUE(client);
    const QByteArray configuration = velmora::test::oneControlConfiguration();
    peer.sendFrame(KTDeviceFrameType::kSyncData, 0, configuration);
    ASSERT_TRUE(waitUntil([&] { return client->configuration() != nullptr; }));
    // The plain configuration's pointer is kept so that the gzip frame can be seen to replace it
    // with a new object.
    const auto plain = client->configuration();
    const std::optional<QByteArray> zipped = ZipUtils::gzipDeflate(configuration);
    ASSERT_TRUE(zipped);
    peer.sendFrame(KTDeviceFrameType::kSyncData, 0, *zipped);
    ASSERT_TRUE(waitUntil([&] { return client->configuration() != plain; }));
    ASSERT_TRUE(client->configuration());
    EXPECT_TRUE(client->configuration()->dataWrapperWithNumericID(1));

    // One move at a time, as a finger makes them: moves of one control that arrive within one turn
    // of the main loop go out as their last position only.
    const QByteArray moves[] = {hex("01 01 00 81 FF"), hex("01 01 00 81 00"), hex("01 01 00 01 00")};  // 1.0, 256/511, 0.0
    // The count grows 1, 2, 3, so each move must reach the reader before the next is sent and none
    // can be joined with another.
    qsizetype expected = 0;
    for (const QByteArray& move : moves) {
        peer.sendFrame(KTDeviceFrameType::kRangeData, 0, move);
        ASSERT_TRUE(waitForMidi(++expected));
    }
    peer.sendFrame(KTDeviceFrameType::kPureMIDI, 0, hex("30 07 40"));  // B0 on the wire's terms
    // Three moves plus the raw message.
    ASSERT_TRUE(waitForMidi(4));
    EXPECT_EQ(synth->messages(), (QList<QByteArray>{hex("B0 07 7F"), hex("B0 07 40"), hex("B0 07 00"), hex("B0 07 40")}));

    const QPair<QString, const VXClient*> began{QString::fromLatin1(KTCentralTransmissionManagerIsTransmitting), client.get()};
    const QPair<QString, const VXClient*> stopped{QString::fromLatin1(KTCentralTransmissionManagerStoppedTransmitting),
                                                  client.get()};
    // Waits for this client's stop, then requires its began to appear earlier in the log.
    EXPECT_TRUE(waitUntil([&] { return transmitting.contains(stopped); }));
    EXPECT_TRUE(transmitting.contains(began));
    EXPECT_LT(transmitting.indexOf(began), transmitting.indexOf(stopped));
    // Cleared so that later checks in the same test count messages from zero.
    synth->clear();
}

void EndToEnd::expectClientGone(const std::shared_ptr<VXUSBClient>& client)
{
    // Exactly one disconnected report, naming this client.
    ASSERT_TRUE(waitUntil([&] { return usbEvents.count("disconnected") == 1; }));
    EXPECT_EQ(usbEvents.clientsOf("disconnected").first(), client);
    EXPECT_TRUE(hub().usbClients().isEmpty());
    EXPECT_EQ(disconnectedPosts, 1);
    // Its indicator ends with it, not 0.1 s later.
    EXPECT_EQ(KTCentralTransmissionManager::sharedInstance()->timerCount(), 0u);
}

}  // namespace velmora::test
