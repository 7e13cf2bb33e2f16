// The client-side sender against a recording transport: what goes through in which state, how a
// transfer ends (done, stalled, aborted), and callbacks that outlive the sender.

#include "KTEncodedRangeCommand.h"
#include "KTFileRepresentation.h"
#include "KTLog.h"
#include "RecordingBroadcasterService.h"
#include "TestSupport.h"
#include "VXBluetoothMIDICommandPure.h"
#include "VXEncodedBroadcaster.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmora::test;

namespace {

// A single range value, 1.0, for data wrapper 1. The tests use it as the range command that is
// held back while a transfer runs.
const KTEncodedRangeCommand kTopOfControl1 =
    KTEncodedRangeCommand::rangeCommandWithRangeValues({KTEncodedRangeValue::rangeValueWithDataWraperID(1, 0, 1.0)});

// A broadcaster wired to a recording service, so each test reads the calls it made, in order, and
// can fire the progress callbacks those calls carried.
class EncodedBroadcaster : public ::testing::Test {
protected:
    EncodedBroadcaster() { broadcaster->setService(service); }

    // Reports progress on the callback of the index-th call that has one.
    void report(qsizetype index, float progress)
    {
        // Only calls that carry a progress callback are counted. After a configuration sync and an
        // add, index 0 is the sync and index 1 is the add, whatever other calls lie between them.
        for (const auto& call : service->calls) {
            // index goes down only on calls with a callback, and the post-decrement compares the
            // value it had before that step.
            if (call.progress && index-- == 0) {
                call.progress(progress);
                return;
            }
        }
        // Asking for a transfer that was never started fails the test instead of passing quietly.
        ADD_FAILURE() << "no such transfer";
    }

    // Held by shared_ptr so the fixture keeps its own reference and can inspect the calls after
    // handing the service to the broadcaster.
    std::shared_ptr<RecordingBroadcasterService> service = std::make_shared<RecordingBroadcasterService>();
    // A unique_ptr so a test can destroy the broadcaster while transfers are pending and then fire
    // their callbacks.
    std::unique_ptr<VXEncodedBroadcaster> broadcaster = std::make_unique<VXEncodedBroadcaster>();
};

// Every operation runs on a fresh sender in each of three states. Only scene abort and
// configuration sync get out while disconnected, and in the table the range command alone is held
// back during a sync.
TEST_F(EncodedBroadcaster, WhatGoesThroughInEachState)
{
    struct Operation {
        const char* name;
        std::function<void(VXEncodedBroadcaster&)> call;
        // Calls reaching the service when disconnected, connected, connected and syncing.
        QStringList expected[3];
    };
    const QStringList none;
    const QStringList change{"sendChangeData"};
    // A null range command and one with no values send nothing in any state, so no empty range
    // packet reaches the service.
    const Operation operations[] = {
        {"range command", [](auto& b) { b.sendRangeDataCommand(&kTopOfControl1); }, {none, {"sendRangeData"}, none}},
        {"no range command", [](auto& b) { b.sendRangeDataCommand(nullptr); }, {none, none, none}},
        {"a range command without values",
         [](auto& b) {
             const KTEncodedRangeCommand empty;
             b.sendRangeDataCommand(&empty);
         },
         {none, none, none}},
        {"raw MIDI", [](auto& b) { b.sendPureMIDIDataCommand(VXBluetoothMIDICommandPure::MIDICommandWithStatus(0xB0, 7, 64)); },
         {none, {"sendPureMIDIData"}, {"sendPureMIDIData"}}},
        {"delete", [](auto& b) { b.deleteDataWrappersWithData("{}"); }, {none, change, change}},
        {"add", [](auto& b) { b.addDataWrappersWithData("{}"); }, {none, change, change}},
        {"sync changes", [](auto& b) { b.syncChangesToDataWrappersWithData("{}"); }, {none, change, change}},
        {"file", [](auto& b) { b.sendFile(std::make_shared<KTFileRepresentation>(), {}); },
         {none, {"sendFile"}, {"sendFile"}}},
        {"scene aborted", [](auto& b) { b.sendSceneAborted(); },
         {{"sendSceneAborted"}, {"sendSceneAborted"}, {"sendSceneAborted"}}},
        {"configuration", [](auto& b) { b.startSyncingEncodedConfigurationData("{}"); },
         {{"startSceneSyncData"}, {"startSceneSyncData"}, {"startSceneSyncData"}}},
        {"disconnect", [](auto& b) { b.disconnect(); }, {none, none, none}},
    };
    for (const Operation& operation : operations) {
        for (int state = 0; state < 3; ++state) {
            SCOPED_TRACE(testing::Message() << operation.name << " in state " << state);
            // A new sender and recording for each case, so no state and no recorded call carry
            // over from one case to the next.
            VXEncodedBroadcaster sender;
            auto recording = std::make_shared<RecordingBroadcasterService>();
            sender.setService(recording);
            // State 0 is disconnected; states 1 and 2 are connected.
            sender.setIsConnectedToVelmoraCentral(state > 0);
            // State 2 starts a configuration sync, so the operation runs while syncing.
            if (state == 2)
                sender.startSyncingEncodedConfigurationData("{}");
            ASSERT_EQ(sender.isSyncing(), state == 2);
            // Calls made while reaching the state are cleared, so only the operation's own calls
            // are compared.
            recording->calls.clear();
            operation.call(sender);
            EXPECT_EQ(recording->names(), operation.expected[state]);
        }
    }
}

// Checks what is handed to the service: the range command and the raw MIDI as encoded bytes, and
// the file as it was given.
TEST_F(EncodedBroadcaster, SendsTheRecordsAsTheyTravel)
{
    broadcaster->setIsConnectedToVelmoraCentral(true);
    broadcaster->sendRangeDataCommand(&kTopOfControl1);
    broadcaster->sendPureMIDIDataCommand(VXBluetoothMIDICommandPure::MIDICommandWithStatus(0xB0, 7, 64));
    const auto file = std::make_shared<KTFileRepresentation>();
    broadcaster->sendFile(file, {});
    ASSERT_EQ(service->calls.size(), 3);
    EXPECT_EQ(service->calls[0].data, hex("01 01 00 81 FF"));
    EXPECT_EQ(service->calls[1].data, hex("30 07 40"));
    // Compares shared pointers, so the file object given to sendFile must be the one forwarded.
    EXPECT_EQ(service->calls[2].file, file);
}

// A configuration sync and three changes are started, then their callbacks are fired. The
// broadcaster stays syncing until the configuration transfer itself reports 1.0, however many
// changes have finished.
TEST_F(EncodedBroadcaster, EachTransferEndsAtOneAndTheCallerSeesEveryStep)
{
    KTLogCapture log;
    broadcaster->setIsConnectedToVelmoraCentral(true);
    QList<float> seen;
    broadcaster->startSyncingEncodedConfigurationData("{}", [&](float progress) { seen.append(progress); });
    broadcaster->deleteDataWrappersWithData("{}");
    broadcaster->addDataWrappersWithData("{}");
    broadcaster->syncChangesToDataWrappersWithData("{}");
    EXPECT_TRUE(broadcaster->isSyncing());

    // Index 0 is the configuration sync: 0.5 reaches the caller but ends nothing. Indices 1 to 3
    // are the delete, the add and the sync-changes, and each of them finishes.
    report(0, 0.5f);
    report(1, 1.0f);
    report(2, 1.0f);
    report(3, 1.0f);
    EXPECT_TRUE(broadcaster->isSyncing()) << "the configuration is still on its way";
    // Still syncing, so this range command is held back and never shows up among the service
    // calls.
    broadcaster->sendRangeDataCommand(&kTopOfControl1);
    EXPECT_FALSE(service->names().contains("sendRangeData"));

    // The configuration reaches 1.0, which ends the sync; seen now holds 0.5 and 1.0.
    report(0, 1.0f);
    EXPECT_FALSE(broadcaster->isSyncing());
    report(0, 0.25f);  // a late report changes nothing but is still passed on
    EXPECT_FALSE(broadcaster->isSyncing());
    EXPECT_EQ(seen, (QList<float>{0.5f, 1.0f, 0.25f}));
    broadcaster->sendRangeDataCommand(&kTopOfControl1);
    // Once the sync has ended, range data goes straight to the service again.
    EXPECT_EQ(service->names().last(), "sendRangeData");

    // The delete and the add each log their own finish line. No line for sync-changes is checked.
    for (const char* line : {"finished syncing", "did finish sending delete data", "did finish sending add data"})
        EXPECT_TRUE(log.systemContains(QString::fromLatin1(line))) << line;
}

// With a 50 ms stall timeout, a configuration transfer stuck at 0.5 and an add with no progress
// are both given up, so range commands flow again.
TEST_F(EncodedBroadcaster, AStalledTransferStopsHoldingRangeCommandsBack)
{
    KTLogCapture log;
    broadcaster->setStallTimeout(std::chrono::milliseconds(50));
    broadcaster->setIsConnectedToVelmoraCentral(true);
    broadcaster->startSyncingEncodedConfigurationData("{}");
    broadcaster->addDataWrappersWithData("{}");
    report(0, 0.5f);
    // Polls until the stall timer has fired. The sync ends without any report of 1.0.
    ASSERT_TRUE(waitUntil([&] { return !broadcaster->isSyncing(); }));
    EXPECT_TRUE(log.systemContains(QStringLiteral("configuration transfer made no progress")));
    EXPECT_TRUE(log.systemContains(QStringLiteral("change transfer made no progress")));

    report(0, 0.75f);  // a transfer given up stays given up
    EXPECT_FALSE(broadcaster->isSyncing());
    broadcaster->sendRangeDataCommand(&kTopOfControl1);
    EXPECT_EQ(service->names().last(), "sendRangeData");
}

// The abort ends the configuration transfer, but the pending add keeps isSyncing true until its
// own callback reports 1.0.
TEST_F(EncodedBroadcaster, SceneAbortEndsTheConfigurationTransfersOnly)
{
    broadcaster->setIsConnectedToVelmoraCentral(true);
    broadcaster->startSyncingEncodedConfigurationData("{}");
    broadcaster->addDataWrappersWithData("{}");
    broadcaster->sendSceneAborted();
    EXPECT_TRUE(broadcaster->isSyncing()) << "the change is still on its way";
    // Index 1 is the add, the only transfer the abort left running.
    report(1, 1.0f);
    EXPECT_FALSE(broadcaster->isSyncing());
}

// The broadcaster is destroyed while a sync and an add are pending. Firing their callbacks
// afterwards must not touch it, and the caller's callback still gets the configuration's report.
TEST_F(EncodedBroadcaster, CallbacksOutliveTheBroadcaster)
{
    broadcaster->setIsConnectedToVelmoraCentral(true);
    QList<float> seen;
    broadcaster->startSyncingEncodedConfigurationData("{}", [&](float progress) { seen.append(progress); });
    broadcaster->addDataWrappersWithData("{}");
    broadcaster.reset();
    report(0, 1.0f);
    report(1, 1.0f);
    // Only the configuration sync was given a caller callback, so the add's report reaches no one.
    EXPECT_EQ(seen, QList<float>{1.0f});
}

// With the service cleared, no transfer is recorded as running. The service the fixture still
// holds receives no call at all.
TEST_F(EncodedBroadcaster, WithoutAServiceNothingStarts)
{
    broadcaster->setService(nullptr);
    broadcaster->setIsConnectedToVelmoraCentral(true);
    broadcaster->startSyncingEncodedConfigurationData("{}");
    broadcaster->addDataWrappersWithData("{}");
    EXPECT_FALSE(broadcaster->isSyncing());
    broadcaster->sendRangeDataCommand(&kTopOfControl1);
    broadcaster->sendSceneAborted();
    EXPECT_TRUE(service->calls.isEmpty());
}

}  // namespace
