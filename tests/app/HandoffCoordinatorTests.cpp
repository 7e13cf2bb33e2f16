// The Handoff coordinator over the real Bluetooth LE manager on the fake central (whose recorded
// "scan" calls show what the coordinator started) and the recording activity layer.

#include "FakeBluetoothCentral.h"
#include "FakeBluetoothCentralFactory.h"
#include "FakeUserActivityAdvertiser.h"
#include "KTCentralConnectionManager.h"
#include "KTHandoffCoordinatorMac.h"
#include "KTLogCapture.h"
#include "KTNotificationCenter.h"
#include "KTUserDefaults.h"
#include "VXCentralBluetoothManager.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// Fixture for the coordinator tests. The Bluetooth manager exists only after makeManager, so until
// then the coordinator's provider hands it null. The recording activity layer and the begin
// counter show what the coordinator advertised and announced.
class HandoffCoordinator : public ::testing::Test {
protected:
    HandoffCoordinator()
    {
        // Clears the marker and the identifier that earlier tests stored, so start() sees no known
        // peer unless a test calls storeMarker.
        KTUserDefaults::standardUserDefaults().resetForTesting();
        // Counts each handoff-begin announcement. The handler also checks that it is posted with
        // no sender and an empty userInfo.
        begun = KTNotificationCenter::defaultCenter().addObserver(KTHandoffCoordinatorMac::handoffDidBeginNotification, nullptr,
                                                                  [this](const KTNotification& n) {
                                                                      EXPECT_EQ(n.sender, nullptr);
                                                                      EXPECT_TRUE(n.userInfo.isEmpty());
                                                                      ++beginCount;
                                                                  });
    }

    void makeManager()
    {
        // The factory hands back the fake central this manager was built on. scanCount reads that
        // central's call log, and powerOn drives it.
        manager = std::make_unique<VXCentralBluetoothManager>(QStringLiteral("Velmora Rezerud"), QStringLiteral("1.0"));
        central = factory.central();
    }

    static void storeMarker()
    {
        // Backdated by a day, so a later write is visibly newer (see the check against `before`
        // below). Elsewhere only the key's presence matters.
        KTUserDefaults::standardUserDefaults().setObject(QDateTime::currentDateTime().addDays(-1), KTHandoffCoordinatorMac::kLastConnectedAtKey);
    }

    static bool hasMarker()
    {
        return KTUserDefaults::standardUserDefaults().objectForKey(KTHandoffCoordinatorMac::kLastConnectedAtKey).isValid();
    }

    static void post(const char* name) { KTNotificationCenter::defaultCenter().post(QString::fromLatin1(name)); }

    qsizetype scanCount() const
    {
        // Returns 0 before makeManager, so a test may count scans while no central exists.
        if (!central)
            return 0;
        const QStringList calls = central->calls();
        // Counts only the call-log entries that begin with "scan ".
        return std::count_if(calls.begin(), calls.end(), [](const QString& call) { return call.startsWith(QLatin1String("scan ")); });
    }

    // The power report that the coordinator's observation of bluetoothPowerOn reacts to; see the
    // "KVO" log lines.
    void powerOn() { central->setState(KTBluetoothCentralState::PoweredOn); }

    KTLogCapture log;
    FakeBluetoothCentralFactory factory;
    std::unique_ptr<VXCentralBluetoothManager> manager;
    FakeBluetoothCentral* central = nullptr;
    std::shared_ptr<FakeUserActivityAdvertiser> activities = std::make_shared<FakeUserActivityAdvertiser>();
    // The provider is called whenever the coordinator needs the manager. It therefore sees a
    // manager that makeManager creates after the coordinator was built, as the no-manager test
    // below relies on.
    KTHandoffCoordinatorMac coordinator{activities, [this] { return manager.get(); }};
    int beginCount = 0;
    KTObserverToken begun;
};

TEST_F(HandoffCoordinator, StartAdvertisesThisMachineOnceAndStaysIdleWithoutAKnownPeer)
{
    makeManager();
    powerOn();
    coordinator.start();
    // A second start must not advertise again or add a second listener.
    coordinator.start();

    ASSERT_EQ(activities->calls(), QStringList{"becomeCurrent com.velmoraapps.connect.central"});
    const KTUserActivity activity = activities->madeCurrent().first();
    const QString name = KTHandoffCoordinatorMac::machineName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(activity.title, "Connect to " + name);
    EXPECT_TRUE(activity.eligibleForHandoff);
    EXPECT_FALSE(activity.eligibleForSearch);
    EXPECT_FALSE(activity.eligibleForPublicIndexing);
    // The advertised identifier is the string stored in defaults under kDeviceUUIDKey.
    const QString uuid = KTUserDefaults::standardUserDefaults().stringForKey(KTHandoffCoordinatorMac::kDeviceUUIDKey);
    EXPECT_EQ(activity.userInfo, (QVariantMap{{"productID", "Velmora Rezerud"},
                                              {"apiVersion", "2.1"},
                                              {"connectionName", name},
                                              {"uniqueIdentifier", uuid}}));
    EXPECT_EQ(activity.requiredUserInfoKeys, (QStringList{"productID", "uniqueIdentifier"}));
    EXPECT_TRUE(coordinator.advertisedActivity().has_value());

    EXPECT_TRUE(log.systemContains("[KTHandoffMac] start: no known peer, staying idle"));
    EXPECT_EQ(beginCount, 0);
    EXPECT_EQ(scanCount(), 0);

    // One listener despite the second start: a client leaving arms exactly one scan.
    storeMarker();
    // With a marker now stored, one disconnect notification gives one begin and, once events run,
    // exactly one scan. A duplicate listener would give two.
    post(KTHandoffMacClientDisconnectedNotification);
    EXPECT_EQ(beginCount, 1);
    // Polled, because the scan starts on a later event-loop turn, not inside the notification.
    ASSERT_TRUE(waitUntil([&] { return scanCount() == 1; }));
}

TEST_F(HandoffCoordinator, KnownPeerAtLaunchArmsAScanThatStartsOnceWhenPowerComesOn)
{
    storeMarker();
    makeManager();
    coordinator.start();

    EXPECT_TRUE(log.systemContains("[KTHandoffMac] start: known peer, reconnecting"));
    // Begin is announced at start, even though the scan itself must wait for power.
    EXPECT_EQ(beginCount, 1) << "announced at once, before Bluetooth is powered";
    EXPECT_TRUE(log.systemContains("[KTHandoffMac] attemptAutoScan: bluetoothPowerOn=n"));
    EXPECT_TRUE(coordinator.wantsAutoScan());
    EXPECT_TRUE(coordinator.didObserveBTState());
    EXPECT_EQ(scanCount(), 0);

    // The power report triggers the armed scan straight away, and the arming is then cleared, so
    // it scans only once.
    powerOn();
    EXPECT_TRUE(log.systemContains("[KTHandoffMac] KVO: bluetoothPowerOn changed"));
    EXPECT_TRUE(log.systemContains("[KTHandoffMac] calling scan()"));
    EXPECT_EQ(scanCount(), 1);
    EXPECT_FALSE(coordinator.wantsAutoScan());

    // A later power report finds nothing armed.
    log.clear();
    // An off-then-on cycle reports power again; with nothing armed, the count stays at 1.
    central->setState(KTBluetoothCentralState::PoweredOff);
    powerOn();
    EXPECT_TRUE(log.systemContains("[KTHandoffMac] attemptAutoScan skipped (wants=n)"));
    EXPECT_EQ(scanCount(), 1);
}

TEST_F(HandoffCoordinator, AClientAcceptedBeforePowerComesOnDropsTheArmedScan)
{
    storeMarker();
    makeManager();
    coordinator.start();
    // One second earlier, to allow for clock granularity between this read and the coordinator's
    // write.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    // An accepted client both drops the arming and rewrites the marker with the current time.
    post(KTHandoffMacClientConnectedNotification);
    EXPECT_FALSE(coordinator.wantsAutoScan());
    EXPECT_GE(KTUserDefaults::standardUserDefaults().dateForKey(KTHandoffCoordinatorMac::kLastConnectedAtKey), before)
        << "the marker is written again";
    EXPECT_TRUE(log.systemContains("[KTHandoffMac] noteClientConnected: wrote lastConnectedAt marker"));

    log.clear();
    powerOn();
    EXPECT_TRUE(log.systemContains("[KTHandoffMac] attemptAutoScan skipped (wants=n)"));
    EXPECT_EQ(scanCount(), 0);
}

TEST_F(HandoffCoordinator, AClientLeavingRearmsOnlyWhileStartedAndAPeerIsKnown)
{
    makeManager();
    powerOn();
    storeMarker();

    // Before start no listener exists, so the marker alone starts nothing.
    post(KTHandoffMacClientDisconnectedNotification);
    EXPECT_EQ(scanCount(), 0) << "not started yet";

    coordinator.start();
    // Powered on and with a stored marker, start scans at once.
    ASSERT_EQ(scanCount(), 1) << "the marker was there at start";
    post(KTHandoffMacClientDisconnectedNotification);
    EXPECT_TRUE(log.systemContains("[KTHandoffMac] noteClientDisconnected: re-arming reconnect"));
    // One begin came from start and one from this re-arming.
    EXPECT_EQ(beginCount, 2);
    // Not from inside the news of the link's end, which the transport cleans up after.
    EXPECT_EQ(scanCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return scanCount() == 2; }));

    // The user's own disconnect forgets the peer before the link's end is reported.
    coordinator.userDidDisconnect();
    EXPECT_FALSE(hasMarker());
    post(KTHandoffMacClientDisconnectedNotification);
    EXPECT_TRUE(log.systemContains("[KTHandoffMac] noteClientDisconnected: no known peer, staying idle"));
    EXPECT_EQ(scanCount(), 2);
    EXPECT_EQ(beginCount, 2);
}

TEST_F(HandoffCoordinator, ContinuingAcceptsOnlyTheClientsActivityAndArmsWithoutAMarker)
{
    makeManager();
    KTUserActivity activity;
    activity.activityType = KTHandoffCoordinatorMac::kCentralActivityType;
    // The coordinator's own central activity type is refused: it returns false and neither
    // announces nor arms.
    EXPECT_FALSE(coordinator.continueActivity(activity));
    EXPECT_EQ(beginCount, 0);
    EXPECT_FALSE(coordinator.wantsAutoScan());

    activity.activityType = KTHandoffCoordinatorMac::kClientActivityType;
    // The client's activity is accepted and arms a scan, but stores no marker.
    EXPECT_TRUE(coordinator.continueActivity(activity));
    EXPECT_TRUE(log.systemContains("[KTHandoffMac] continueActivity: handoff received, reconnecting"));
    EXPECT_EQ(beginCount, 1);
    EXPECT_FALSE(hasMarker());

    powerOn();
    EXPECT_EQ(scanCount(), 1);
}

TEST_F(HandoffCoordinator, ArmedWithoutABluetoothManagerItObservesTheManagerALaterArmingFinds)
{
    storeMarker();
    // Start arms, but with no manager to observe it only logs and keeps wantsAutoScan set.
    coordinator.start();
    EXPECT_TRUE(log.systemContains("[KTHandoffMac] attemptAutoScan: no VXCentralBluetoothManager"));
    EXPECT_TRUE(coordinator.wantsAutoScan());
    EXPECT_FALSE(coordinator.didObserveBTState());

    makeManager();
    // The re-arming on disconnect tries again, finds the manager now created, and begins observing
    // it. Power then produces the one scan.
    post(KTHandoffMacClientDisconnectedNotification);
    EXPECT_TRUE(coordinator.didObserveBTState());
    powerOn();
    EXPECT_EQ(scanCount(), 1);
}

TEST_F(HandoffCoordinator, StopWithdrawsTheActivityAndEndsListeningAndObserving)
{
    storeMarker();
    makeManager();
    coordinator.start();
    // Stop invalidates the advertised activity, clears the arming and the observation, and drops
    // the listener.
    coordinator.stop();

    EXPECT_EQ(activities->calls().last(), "invalidate com.velmoraapps.connect.central");
    EXPECT_FALSE(activities->current().has_value());
    EXPECT_FALSE(coordinator.advertisedActivity().has_value());
    EXPECT_FALSE(coordinator.isStarted());
    EXPECT_FALSE(coordinator.wantsAutoScan());
    EXPECT_FALSE(coordinator.didObserveBTState());

    post(KTHandoffMacClientDisconnectedNotification);
    powerOn();
    EXPECT_EQ(scanCount(), 0);
    // The single begin is the one from start. The later notification and power report add none.
    EXPECT_EQ(beginCount, 1);
}

TEST_F(HandoffCoordinator, DeviceIdentifierIsMadeOnceAndAStoredEmptyOneIsReplaced)
{
    auto& defaults = KTUserDefaults::standardUserDefaults();
    // A stored empty string counts as absent: deviceUUID makes a new identifier and stores it.
    defaults.setObject(QString(), KTHandoffCoordinatorMac::kDeviceUUIDKey);
    const QString made = coordinator.deviceUUID();
    // An uppercase, hyphenated UUID string of 36 characters.
    EXPECT_EQ(made.size(), 36);
    EXPECT_EQ(made, made.toUpper());
    EXPECT_FALSE(QUuid::fromString(made).isNull());
    EXPECT_EQ(defaults.stringForKey(KTHandoffCoordinatorMac::kDeviceUUIDKey), made);

    // As at the next launch: another coordinator reads the same identifier.
    KTHandoffCoordinatorMac next(activities, [] { return nullptr; });
    // A second coordinator reads the stored identifier rather than making its own; its provider is
    // never needed here.
    EXPECT_EQ(next.deviceUUID(), made);
}

}  // namespace
