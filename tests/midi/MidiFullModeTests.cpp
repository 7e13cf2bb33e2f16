/*
 * Runs the manager's full mode against the in-memory MIDI backend and fake datagram connections,
 * then tests two pieces it uses at start: reading network-session peers from entity properties,
 * and probing the local network. startFull builds the shared manager, which publishes an input and
 * an output, pairs system sources and destinations by name, connects to its own output and scans
 * network sessions for targets. Several of these steps finish after start returns, so the tests
 * wait for them. The fixture clears the stored endpoint IDs and resets the default network session
 * before each test, and releases the shared manager after it. The probe tests give the permission
 * service addresses directly and watch the fake connections it opens.
 */
#include "FakeDatagramConnections.h"
#include "KTLog.h"
#include "KTLogCapture.h"
#include "KTMIDIManager.h"
#include "KTMIDINetworkSession.h"
#include "KTUserDefaults.h"
#include "LocalNetworkPermissionService.h"
#include "MemoryMidiBackend.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using velmora::test::FakeDatagramConnections;
using velmora::test::hex;
using velmora::test::MemoryMidiBackend;
using velmora::test::waitUntil;
using State = KTDatagramConnection::State;

namespace {

const QString kProduct = QStringLiteral("Velmora Rezerud");

// Wraps a session value under the key the peer reader looks for. The value may be any variant, so
// the wrong-kind cases below can use it too.
QVariantMap sessionProperties(const QVariant& session)
{
    return {{QStringLiteral("apple.midirtp.session"), session}};
}

class FullMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* key : {"input", "output"})
            KTUserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(key));
        // Resets the shared network session so its enabled state and policy do not carry over from
        // an earlier test.
        KTMIDINetworkSession::defaultSession().resetForTesting();
    }

    void TearDown() override { KTMIDIManager::setShared(nullptr); }

    KTMIDIManager& startFull()
    {
        auto configuration = std::make_shared<KTConnectionTypeConfiguration>();
        configuration->setProductToSendOut(kProduct);
        // Full mode takes an app data object alongside the configuration; the tests check only
        // that the manager keeps it.
        KTMIDIManager::initSharedWithAudiobusAppData(std::make_shared<KTAudiobusAppData>(), configuration);
        return *KTMIDIManager::shared();
    }

    static QStringList printed(const KTLogCapture& capture)
    {
        KTLog::flushStandardOutput();
        return capture.standardOutputLines();
    }

    // Returns the live connections of one direction as "tag <> endpoint", sorted so the comparison
    // does not depend on the order in which the backend lists them.
    QStringList connections(bool input) const
    {
        QStringList found;
        for (const MemoryMidiBackend::Connection& connection : midi.liveConnections()) {
            if (connection.input == input)
                found.append(connection.tag + QStringLiteral(" <> ") + connection.endpointName);
        }
        found.sort();
        return found;
    }

    MemoryMidiBackend midi;
    FakeDatagramConnections udp;
};

TEST_F(FullMode, PublishesBothEndpointsAndHearsItsOwnSource)
{
    KTLogCapture capture;
    KTMIDIManager& manager = startFull();

    // setupMIDI is printed first, followed by the probe's interface list.
    const QStringList lines = printed(capture);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "setupMIDI");
    EXPECT_TRUE(lines[1].startsWith("Interfaces: ["));
    EXPECT_TRUE(KTMIDINetworkSession::defaultSession().isEnabled());
    EXPECT_EQ(KTMIDINetworkSession::defaultSession().connectionPolicy(), 2);
    // The probe went with its connections at the end of the set-up.
    for (const auto& connection : udp.connections()) {
        EXPECT_TRUE(connection->started());
        EXPECT_TRUE(connection->cancelled());
    }
    ASSERT_EQ(midi.liveDestinations().size(), 1);
    EXPECT_EQ(midi.liveDestinations()[0].name, kProduct + " Input");
    ASSERT_EQ(midi.liveSources().size(), 1);
    EXPECT_EQ(midi.liveSources()[0].name, kProduct + " Output");
    EXPECT_EQ(manager.audiobusAppData() != nullptr, true);

    // The connection to its own output is made after start, so the test waits for it; it reaches
    // the source the manager published.
    ASSERT_TRUE(waitUntil([&] { return manager.midiInputConnection().has_value(); }));
    EXPECT_EQ(manager.midiInputConnection()->uniqueID, midi.liveSources()[0].uniqueID);
    ASSERT_TRUE(waitUntil([&] { return manager.midiManager()->managedInputConnections().contains("inputConnections"); }));
    EXPECT_TRUE(printed(capture).contains(QStringLiteral("Setting up new input connection to %1:%1 Output.").arg(kProduct)));

    // What the manager sends on its own source comes back to its own receiver.
    ASSERT_TRUE(manager.sendWithController(7, 1, 0, true));
    EXPECT_TRUE(waitUntil([&] { return manager.debugTotalMIDIEventsReceived() == 1; }));
}

// A source of its name listed only after the mode first looked (as a JACK server on a busy machine
// answers the opening of the mode's own source late) is found when it appears, and read back.
TEST_F(FullMode, FindsItsSourceListedAfterTheFirstLook)
{
    // The mode's own source cannot be created, so at first there is no source to read back.
    midi.setAddOutputFails(true);
    KTMIDIManager& manager = startFull();
    // A round of pairing ran: the mode's own destination is paired.
    ASSERT_TRUE(waitUntil([&] { return manager.midiManager()->managedInputConnections().contains(kProduct + " Input"); }));
    EXPECT_FALSE(manager.midiInputConnection().has_value());

    // A system source with the name the mode's source would have had is taken as its own once it
    // appears, without a restart.
    const std::int32_t source = midi.addSystemSource(kProduct + " Output");
    ASSERT_TRUE(waitUntil([&] { return manager.midiManager()->managedInputConnections().contains("inputConnections"); }));
    EXPECT_EQ(manager.midiInputConnection()->uniqueID, source);
    // B0 07 01, a controller change, reaches the manager through the new connection.
    midi.sendFromSource(source, hex("B0 07 01"));
    EXPECT_TRUE(waitUntil([&] { return manager.debugTotalMIDIEventsReceived() == 1; }));
}

TEST_F(FullMode, PairsSourcesAndDestinationsThatShareAName)
{
    midi.addSystemSource(QStringLiteral("Synth"));
    midi.addSystemDestination(QStringLiteral("Synth"));
    midi.addSystemDestination(QStringLiteral("Lonely"));
    KTMIDIManager& manager = startFull();
    // Lonely, a destination with no source of that name, still gets a managed input entry; waiting
    // for it waits for the pairing round.
    ASSERT_TRUE(waitUntil([&] { return manager.midiManager()->managedInputConnections().contains("Lonely"); }));

    // The manager's own endpoints have no partner of their name: their connections reach nothing.
    EXPECT_EQ(connections(false), QStringList{"Synth <> Synth"});
    EXPECT_EQ(connections(true), (QStringList{"Synth <> Synth", QStringLiteral("inputConnections <> %1 Output").arg(kProduct)}));
    EXPECT_EQ(manager.midiManager()->managedOutputConnections().keys(),
              (QStringList{"Synth", kProduct + " Output"}));
    // The keys come in code-unit order, so the lowercase "inputConnections" sorts after the
    // capitalised names.
    EXPECT_EQ(manager.midiManager()->managedInputConnections().keys(),
              (QStringList{"Lonely", "Synth", kProduct + " Input", "inputConnections"}));

    // A second source of a name already paired adds nothing; the first connection reads it too.
    midi.addSystemSource(QStringLiteral("Synth"));
    // The existing input connection now reads both Synth sources, and the output side is
    // unchanged.
    EXPECT_TRUE(waitUntil([&] { return connections(true).count("Synth <> Synth") == 2; }));
    EXPECT_EQ(connections(false), QStringList{"Synth <> Synth"});
}

TEST_F(FullMode, NetworkSessionsBecomeTheTargetsOfTheNetworkRoute)
{
    const QVariantMap session{{QStringLiteral("dns-sd-name"), QStringLiteral("Studio")},
                              {QStringLiteral("peers"), QVariantList{}}};
    // Three entities on one device: one with session properties, one without, and one whose
    // properties cannot be read, with error -50.
    midi.addDevice(QStringLiteral("Network"), {{QStringLiteral("Session 1"), sessionProperties(session), 0},
                                               {QStringLiteral("Plain"), QVariantMap{}, 0},
                                               {QStringLiteral("Unreadable"), QVariant(), -50}});
    midi.addSystemSource(QStringLiteral("Session 1"));
    midi.addSystemDestination(QStringLiteral("Session 1"));
    KTLogCapture capture;
    KTMIDIManager& manager = startFull();

    // Only the entity with session properties becomes a target; the plain entity and the
    // unreadable one do not.
    ASSERT_TRUE(waitUntil([&] { return manager.networkOutputs().size() == 1; }));
    ASSERT_EQ(manager.networkConnections().size(), 1);
    EXPECT_EQ(manager.networkConnections()[0].name, "Session 1");
    EXPECT_TRUE(printed(capture).contains("error getting properties -50"));

    // Scans go on; the same connection is not listed twice.
    capture.clear();
    // A second error line proves that another scan ran, and the output list still holds a single
    // entry.
    ASSERT_TRUE(waitUntil([&] { return printed(capture).count("error getting properties -50") >= 2; }));
    EXPECT_EQ(manager.networkOutputs().size(), 1);

    midi.clearMessages();
    // A note-on for 60 at velocity 100 goes out as 90 3C 64 (0x3C = 60, 0x64 = 100), and the one
    // recorded message went to Session 1.
    ASSERT_TRUE(manager.sendWithNoteOn(60, 100, 0, false));
    ASSERT_EQ(midi.messages().size(), 1);
    EXPECT_EQ(midi.messages()[0].destinationName, "Session 1");
    EXPECT_EQ(midi.messages()[0].bytes, hex("90 3C 64"));
}

TEST_F(FullMode, ReleasedManagerTakesItsEndpointsAway)
{
    startFull();
    ASSERT_TRUE(waitUntil([&] { return !midi.liveConnections().isEmpty(); }));
    // The endpoints and connections are checked at once, with no wait, so releasing the manager
    // removes them before setShared returns.
    KTMIDIManager::setShared(nullptr);
    EXPECT_TRUE(midi.liveSources().isEmpty());
    EXPECT_TRUE(midi.liveDestinations().isEmpty());
    EXPECT_TRUE(midi.liveConnections().isEmpty());
}

TEST_F(FullMode, FailedDestinationLeavesTheSourceOutToo)
{
    // When the destination is refused, the error is printed and no source is published either.
    midi.setAddInputFails(true);
    KTLogCapture capture;
    startFull();
    EXPECT_TRUE(printed(capture).contains("error memory destination refused"));
    EXPECT_TRUE(midi.liveSources().isEmpty());
}

TEST(MidiPeerData, ReadFromEntityProperties)
{
    const QVariantMap peer{{QStringLiteral("name"), QStringLiteral("iPad")}, {QStringLiteral("address"), QStringLiteral("10.0.0.2")}};
    struct Case {
        const char* name;
        QVariantMap properties;
        std::optional<KTPeerData> expected;
    };
    // A properties map with no session, or with a session that is not a map, gives no peer data,
    // while any session map gives some, even an empty one. Values of the wrong kind come out empty
    // field by field. A single peers element that is not a map drops the whole peer list, valid
    // peers included.
    const QList<Case> cases = {
        {"no session", {}, std::nullopt},
        {"session of the wrong kind", sessionProperties(QStringLiteral("x")), std::nullopt},
        {"empty session", sessionProperties(QVariantMap{}), KTPeerData{}},
        {"name and peers",
         sessionProperties(QVariantMap{{QStringLiteral("dns-sd-name"), QStringLiteral("Studio")},
                                       {QStringLiteral("peers"), QVariantList{peer, QVariantMap{}}}}),
         KTPeerData{QStringLiteral("Studio"), {{QStringLiteral("iPad"), QStringLiteral("10.0.0.2")}, {}}}},
        {"values of the wrong kind",
         sessionProperties(QVariantMap{{QStringLiteral("dns-sd-name"), 5},
                                       {QStringLiteral("peers"), QVariantList{QVariantMap{{QStringLiteral("name"), 1}}}}}),
         KTPeerData{std::nullopt, {{}}}},
        {"peers not all dictionaries",
         sessionProperties(QVariantMap{{QStringLiteral("peers"), QVariantList{peer, QStringLiteral("x")}}}), KTPeerData{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KTPeerData::fromEntityProperties(c.properties), c.expected);
    }
}

// Each entry holds a name, a family, a flag and an optional address; only eth0 and eth1 have a
// link entry with the flag set.
QList<KTNetworkInterfaceAddress> interfaceList()
{
    using Family = KTNetworkInterfaceAddress::Family;
    return {
        {QStringLiteral("lo"), Family::link, false, {}},
        {QStringLiteral("eth1"), Family::link, true, {}},
        {QStringLiteral("eth0"), Family::link, true, {}},
        {QStringLiteral("lo"), Family::ipv4, false, QStringLiteral("127.0.0.1")},
        {QStringLiteral("eth1"), Family::ipv4, false, QStringLiteral("192.168.1.5")},
        {QStringLiteral("eth0"), Family::ipv4, false, QStringLiteral("10.0.0.7")},
        {QStringLiteral("eth1"), Family::ipv4, false, QStringLiteral("192.168.1.6")},
        {QStringLiteral("eth0"), Family::ipv4, false, std::nullopt},  // could not be formatted
        {QStringLiteral("eth0"), Family::other, false, {}},
    };
}

TEST(LocalNetworkProbe, AddressesOfTheEthernetInterfacesInListOrder)
{
    KTLogCapture capture;
    // Addresses come in list order rather than grouped by interface, so eth1's first address comes
    // before eth0's. The loopback address, the address that could not be formatted and the
    // other-family entry are left out, and the interface names print sorted.
    EXPECT_EQ(LocalNetworkPermissionService::localIPv4Addresses(interfaceList()),
              (QStringList{"192.168.1.5", "10.0.0.7", "192.168.1.6"}));
    // Loopback alone gives no interfaces and no addresses, and no list at all gives the same; each
    // call still prints an empty interface line.
    EXPECT_EQ(LocalNetworkPermissionService::localIPv4Addresses(
                  QList<KTNetworkInterfaceAddress>{interfaceList()[0], interfaceList()[3]}),
              QStringList());
    EXPECT_EQ(LocalNetworkPermissionService::localIPv4Addresses(std::nullopt), QStringList());
    KTLog::flushStandardOutput();
    EXPECT_EQ(capture.standardOutputLines(),
              (QStringList{"Interfaces: [\"eth0\", \"eth1\"]", "Address: 192.168.1.5", "Address: 10.0.0.7",
                           "Address: 192.168.1.6", "Interfaces: []", "Interfaces: []"}));
}

TEST(LocalNetworkProbe, OnlyALiveServiceSendsAndOnlyWhenAConnectionWaits)
{
    FakeDatagramConnections udp;
    // One connection is opened per address, in the given order, each to port 12345 and started at
    // once.
    auto service = std::make_unique<LocalNetworkPermissionService>(QStringList{"10.0.0.7", "192.168.1.5"});
    service->requestLocalNetworkAccess();
    const auto made = udp.connections();
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[0]->host(), "10.0.0.7");
    EXPECT_EQ(made[1]->host(), "192.168.1.5");
    EXPECT_EQ(made[0]->port(), 12345);
    EXPECT_TRUE(made[0]->started());

    // The setup, preparing, ready and failed states send nothing; only waiting sends.
    for (const State state : {State::setup, State::preparing, State::ready, State::failed})
        made[0]->report(state);
    EXPECT_TRUE(made[0]->sent().isEmpty());
    made[0]->report(State::waiting);
    // The probe sends a single 18-byte datagram.
    EXPECT_EQ(made[0]->sent(), QList<QByteArray>{QByteArrayLiteral("Hello Cruel World!")});
    EXPECT_EQ(made[0]->sent()[0].size(), 18);

    // Destroying the service cancels its remaining connections, and a waiting report after that
    // sends nothing.
    service.reset();
    EXPECT_TRUE(made[1]->cancelled());
    made[1]->report(State::waiting);
    EXPECT_TRUE(made[1]->sent().isEmpty());
}

TEST(LocalNetworkProbe, NoInterfacesOpenNothing)
{
    FakeDatagramConnections udp;
    // An empty address list opens no connection, neither in the fake nor in the service's own
    // list.
    LocalNetworkPermissionService service(QStringList{});
    service.requestLocalNetworkAccess();
    EXPECT_TRUE(udp.connections().isEmpty());
    EXPECT_TRUE(service.connections().isEmpty());
}

}  // namespace
