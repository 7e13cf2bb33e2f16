// The per-client transmitting indicator: a began notification for each command, one stop per
// client after its last command or when it is gone.

#include "ClientDataFixture.h"
#include "KTCentralTransmissionManager.h"
#include "KTNotificationCenter.h"
#include "TestSupport.h"
#include "VXUSBClient.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// One observed notification: its name and the raw pointer of the client carried under "client" in
// its user info, which is null when none is carried. The defaulted == lets whole event lists be
// compared in order.
struct Event {
    QString name;
    const VXClient* client;
    bool operator==(const Event&) const = default;
};

class TransmissionIndicator : public ClientDataTest {
protected:
    // Observers for both indicator names are added before any traffic, so nothing sent during a
    // test is missed. Then a second client is accepted, and both get the one-control configuration
    // so range packets naming control 1 apply to either. The sync itself adds no events, as the
    // last test shows.
    TransmissionIndicator()
    {
        for (const char* name : {KTCentralTransmissionManagerIsTransmitting, KTCentralTransmissionManagerStoppedTransmitting}) {
            tokens.push_back(KTNotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), nullptr, [this](const KTNotification& notification) {
                    const auto sender = notification.userInfo.value(QStringLiteral("client")).value<std::shared_ptr<VXClient>>();
                    events.append({notification.name, sender.get()});
                }));
        }
        other->setConnectionName(QStringLiteral("other"));
        transport.accept(other);
        transport.didReceiveSyncData(oneControlConfiguration(), client);
        transport.didReceiveSyncData(oneControlConfiguration(), other);
    }

    // Disconnects the second client this fixture accepted, so it does not stay on the transport
    // after the test.
    ~TransmissionIndicator() override { transport.clientDidDisconnect(other); }

    // Counts exact matches of name and client pointer, using Event's defaulted equality.
    qsizetype count(const char* name, const std::shared_ptr<VXClient>& of) const
    {
        return events.count({QString::fromLatin1(name), of.get()});
    }
    bool stopped(const std::shared_ptr<VXClient>& of) const
    {
        return count(KTCentralTransmissionManagerStoppedTransmitting, of) > 0;
    }

    std::shared_ptr<VXClient> other = std::make_shared<VXUSBClient>();
    std::vector<KTObserverToken> tokens;
    QList<Event> events;
};

// Each command kind must produce exactly one began followed by one stop for the sending client,
// with nothing for the other client in between.
TEST_F(TransmissionIndicator, EveryKindOfCommandStartsItAndItStopsAfterTheLast)
{
    const QString began = QString::fromLatin1(KTCentralTransmissionManagerIsTransmitting);
    const QString stop = QString::fromLatin1(KTCentralTransmissionManagerStoppedTransmitting);
    struct Case {
        const char* name;
        std::function<void()> command;
    };
    const Case cases[] = {
        {"range", [&] { transport.didReceiveRangeData(rangePacket({{1, 3}}), client); }},
        {"raw MIDI", [&] { transport.didReceivePureMIDIData(hex("30 07 00"), client); }},
        {"change", [&] { transport.didReceiveChangeData(QByteArrayLiteral("{\"changeType\": 0}"), client); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing per case keeps one case's began/stop pair from counting toward the next.
        events.clear();
        c.command();
        ASSERT_TRUE(waitUntil([&] { return stopped(client); }));
        EXPECT_EQ(events, (QList<Event>{{began, client.get()}, {stop, client.get()}}));
    }
    // No stop timer may be left pending once every case has stopped.
    EXPECT_EQ(KTCentralTransmissionManager::sharedInstance()->timerCount(), 0u);
}

TEST_F(TransmissionIndicator, TwoClientsEachGetTheirOwnNotifications)
{
    transport.didReceiveRangeData(rangePacket({{1, 10}}), client);
    transport.didReceiveRangeData(rangePacket({{1, 10}}), other);
    transport.didReceiveRangeData(rangePacket({{1, 20}}), client);
    ASSERT_TRUE(waitUntil([&] { return stopped(client) && stopped(other); }));
    // Keeps the loop running a further 150 ms after both stops, so that a second began or stop, if
    // one were queued, would still be counted.
    processEventsFor(150);
    for (const auto& of : {client, other}) {
        EXPECT_EQ(count(KTCentralTransmissionManagerIsTransmitting, of), 1) << "repeats within one turn are joined";
        EXPECT_EQ(count(KTCentralTransmissionManagerStoppedTransmitting, of), 1);
    }
}

// A disconnect ends that client's indicator through a posted call rather than through its timer,
// while the remaining client still stops on its own timer.
TEST_F(TransmissionIndicator, GoneClientStopsAtOnceAndLeavesNoTimer)
{
    transport.didReceiveRangeData(rangePacket({{1, 10}}), client);
    transport.didReceiveRangeData(rangePacket({{1, 10}}), other);
    transport.clientDidDisconnect(other);
    // The timer for the gone client is removed at disconnect, so only the remaining client's timer
    // is left.
    EXPECT_EQ(KTCentralTransmissionManager::sharedInstance()->timerCount(), 1u);
    // The gone client's stop is posted, so it appears only once posted calls are delivered,
    // without waiting for any timer.
    deliverPostedCalls();
    EXPECT_EQ(count(KTCentralTransmissionManagerStoppedTransmitting, other), 1);
    ASSERT_TRUE(waitUntil([&] { return stopped(client); }));
    processEventsFor(150);
    // Still one: the removed timer never fires a second stop for the gone client.
    EXPECT_EQ(count(KTCentralTransmissionManagerStoppedTransmitting, other), 1);
    EXPECT_EQ(KTCentralTransmissionManager::sharedInstance()->timerCount(), 0u);
}

// The range data comes from a client the transport never accepted, the change data is empty, and
// sync data is not a command. After posted calls are delivered, none of them may have raised the
// indicator.
TEST_F(TransmissionIndicator, DroppedMessagesAndFilesDoNotStartIt)
{
    auto stranger = std::make_shared<VXUSBClient>();
    transport.didReceiveRangeData(rangePacket({{1, 10}}), stranger);
    transport.didReceiveChangeData(QByteArray(), client);
    transport.didReceiveSyncData(oneControlConfiguration(), client);
    deliverPostedCalls();
    EXPECT_TRUE(events.isEmpty());
}

}  // namespace
