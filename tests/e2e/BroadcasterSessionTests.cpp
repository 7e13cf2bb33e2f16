// The client app's sender (VXEncodedBroadcaster) driving the framework over loop-back: its
// configuration, control moves, raw MIDI, change data and a file arrive as the client app sends
// them, and MIDI comes out of the virtual source.

#include "ClientMessageFixtures.h"
#include "EndToEndFixture.h"
#include "FakeFileSaveChooser.h"
#include "FramePeerBroadcasterService.h"
#include "KTEncodedConfiguration.h"
#include "KTEncodedRangeCommand.h"
#include "KTFileRepresentation.h"
#include "TestSupport.h"
#include "VXBluetoothMIDICommandPure.h"
#include "VXEncodedBroadcaster.h"
#include "VXUSBClient.h"
#include "ZipUtils.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace velmora::test;

namespace {

KTEncodedRangeCommand topOfControl(quint64 numericID)
{
    return KTEncodedRangeCommand::rangeCommandWithRangeValues(
        {KTEncodedRangeValue::rangeValueWithDataWraperID(numericID, 0, 1.0)});
}

// A change command adding control 2: control change 30 on channel 0.
QByteArray addControl2()
{
    ContainerShape shape;
    shape.controllerNumber = 30;
    const QVariantMap command{{"changeType", 2}, {"changedDataWrapper", QVariantList{wrapperDictionary(2, {containerDictionary(shape)})}}};
    return QJsonDocument(QJsonObject::fromVariantMap(command)).toJson(QJsonDocument::Compact);
}

class BroadcasterSession : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(startFramework(client.serverPort()));
        peer = acceptLoopbackClient();
        ASSERT_TRUE(peer);
        described = describe(*peer, std::nullopt);
        ASSERT_TRUE(described);
        transport = std::make_shared<FramePeerBroadcasterService>(*peer);
        broadcaster.setService(transport);
        broadcaster.setIsConnectedToVelmoraCentral(true);
    }

    void TearDown() override
    {
        KTFileSaveChooser::setShared(nullptr);
        broadcaster.setService(nullptr);
        transport.reset();
        peer.reset();
        EndToEnd::TearDown();
    }

    std::unique_ptr<FramePeer> peer;
    std::shared_ptr<VXUSBClient> described;
    std::shared_ptr<FramePeerBroadcasterService> transport;
    VXEncodedBroadcaster broadcaster;
};

TEST_F(BroadcasterSession, ClientSessionReachesTheSourceAsMidi)
{
    QList<float> progress;
    broadcaster.startSyncingEncodedConfigurationData(oneControlConfiguration(),
                                                     [&](float share) { progress.append(share); });
    ASSERT_TRUE(waitUntil([&] { return !broadcaster.isSyncing(); }));
    EXPECT_EQ(progress.last(), 1.0f);

    // The stream keeps the order: the move arrives behind the configuration it needs.
    const KTEncodedRangeCommand top1 = topOfControl(1);
    broadcaster.sendRangeDataCommand(&top1);
    ASSERT_TRUE(waitForMidi(1));
    broadcaster.sendPureMIDIDataCommand(VXBluetoothMIDICommandPure::MIDICommandWithStatus(0xB0, 7, 0x40));
    ASSERT_TRUE(waitForMidi(2));

    // A move of the control being added is held back until the change is out, then goes.
    broadcaster.addDataWrappersWithData(addControl2());
    const KTEncodedRangeCommand top2 = topOfControl(2);
    broadcaster.sendRangeDataCommand(&top2);
    EXPECT_EQ(transport->rangePacketCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return !broadcaster.isSyncing(); }));
    broadcaster.sendRangeDataCommand(&top2);
    ASSERT_TRUE(waitForMidi(3));
    EXPECT_EQ(synth->messages(), (QList<QByteArray>{hex("B0 07 7F"), hex("B0 07 40"), hex("B0 1E 7F")}));
    EXPECT_TRUE(described->configuration()->dataWrapperWithNumericID(2));

    // A file goes where the user saves it.
    auto chooser = std::make_shared<FakeFileSaveChooser>();
    KTFileSaveChooser::setShared(chooser);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray contents("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14);
    auto file = std::make_shared<KTFileRepresentation>();
    file->setFilename(QStringLiteral("song.mid"));
    file->setData(ZipUtils::gzipDeflate(contents));
    float fileProgress = 0;
    broadcaster.sendFile(file, [&](float share) { fileProgress = share; });
    ASSERT_TRUE(waitUntil([&] { return chooser->pendingCount() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return fileProgress == 1.0f; }));
    EXPECT_EQ(chooser->suggestedNames(), QStringList{"song.mid"});
    const QString path = folder.filePath(QStringLiteral("song.mid"));
    ASSERT_TRUE(chooser->confirm(path));
    QFile saved(path);
    ASSERT_TRUE(waitUntil([&] { return saved.exists() && saved.size() == contents.size(); }));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), contents);
    EXPECT_TRUE(alerts->alerts().isEmpty());
}

TEST_F(BroadcasterSession, TransportThatNeverFinishesHoldsMovesBackOnlyUntilTheTransferStalls)
{
    transport->setWithholdsCompletion(true);
    broadcaster.setStallTimeout(std::chrono::milliseconds(200));
    broadcaster.startSyncingEncodedConfigurationData(oneControlConfiguration());

    // While the transfer runs: the move is held back, raw MIDI goes.
    const KTEncodedRangeCommand top1 = topOfControl(1);
    broadcaster.sendRangeDataCommand(&top1);
    broadcaster.sendPureMIDIDataCommand(VXBluetoothMIDICommandPure::MIDICommandWithStatus(0xB0, 7, 0x40));
    EXPECT_EQ(transport->rangePacketCount(), 0);
    ASSERT_TRUE(waitForMidi(1));

    // The framework took the configuration; the transport never says so.
    ASSERT_TRUE(waitUntil([&] { return described->configuration() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !broadcaster.isSyncing(); }));
    broadcaster.sendRangeDataCommand(&top1);
    ASSERT_TRUE(waitForMidi(2));
    EXPECT_EQ(synth->messages(), (QList<QByteArray>{hex("B0 07 40"), hex("B0 07 7F")}));
}

}  // namespace
