// The program as the Bluetooth LE central on the real stack: bluetoothd with two virtual LE
// controllers from btvirt, a stand-in client app as the peripheral on hci1, the program on hci0,
// and its MIDI read back from the ALSA sequencer. The program knows the client from an earlier
// link (lastConnectedAt), so it scans by itself once Bluetooth is on, and again after a link drop.

#include "BluetoothClientService.h"
#include "Bluez.h"
#include "Checks.h"
#include "ClientMessageFixtures.h"
#include "RealStack.h"
#include "Sequencer.h"
#include "UsbClientFixtures.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>

using namespace velmora::test;

namespace realstack {

namespace {

const QString kCentral = QStringLiteral("/org/bluez/hci0");
const QString kPeripheral = QStringLiteral("/org/bluez/hci1");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
// Paced as a finger moves a control.
constexpr int kMoveIntervalMs = 30;
// How long the client is away after it dropped the link, not advertising.
constexpr int kAwayMs = 3000;
// How long the client advertises at most, waiting for the program's link.
constexpr double kLinkWaitSeconds = 60;
// hci0 as the kernel's management interface names it.
constexpr int kCentralIndex = 0;
// A bit longer than one of bluetoothd's discoveries (about 10.5 s): with no start of one seen for
// this long, the client advertises anew all the same.
constexpr double kReadvertiseSeconds = 12;

QByteArray clientMessage(char type, const QByteArray& body)
{
    return QByteArray(1, type) + body;
}

QByteArray padDescription()
{
    QVariantMap record = usbClientRecord(QStringLiteral("2.1"), QStringLiteral("REALSTACK-PAD"));
    record.insert(QStringLiteral("type"), QStringLiteral("VXBluetoothClient"));
    return clientMessage(0, QJsonDocument(QJsonObject::fromVariantMap(record)).toJson(QJsonDocument::Compact));
}

bool isJsonObject(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).isObject();
}

// The program, its sequencer port and a reader on it; what a run of the program needs here.
struct Central {
    std::unique_ptr<ProgramRun> program;
    std::unique_ptr<SequencerReader> reader;
};

// Starts the program as the central; the reader once its port is there. "" or why it failed.
QString startCentral(Report& report, const Setup& setup, const QString& name, Central& central)
{
    central.reader.reset();
    central.program = std::make_unique<ProgramRun>(report, setup.program, setup.work, name);
    central.program->setSettings("com.velmoraapps.crashReporting.asked=true\n"
                                 "com.velmoraapps.handoff.lastConnectedAt=2026-01-01T00:00:00\n");
    central.program->setEnvironment(
        QStringLiteral("QT_LOGGING_RULES"),
        QStringLiteral("velmora.*.debug=true\nvelmora.midi.messages.debug=false\nqt.bluetooth*.debug=true"));
    if (!central.program->start())
        return QStringLiteral("the program did not start");
    SequencerPort port;
    waitFor([&] { return (port = findProgramPort()).found() || !central.program->running(); }, 120000, 250);
    if (!port.found())
        return QStringLiteral("no sequencer port within 120 s; program %1").arg(central.program->ending());
    central.reader = std::make_unique<SequencerReader>(report, port, name + QStringLiteral("-aseqdump.txt"));
    return central.reader->waitUntilReady(30000) ? QString() : QStringLiteral("aseqdump did not read the port");
}

// The client's handshake on a link. It sent its description when the program subscribed to in and
// realtime (the first description after the `before` earlier ones); the program answers on out,
// on that link, with a reply and its own description; then the client sends its configuration.
// "" or what went wrong.
QString handshake(StandInClient& client, const BluezObjects& bluez, qsizetype before)
{
    if (!waitFor([&] { return client.descriptions().size() > before; }, 60000))
        return QStringLiteral("no subscription to in and realtime within 60 s, so no description");
    const StandInClient::Description description = client.descriptions().at(before);
    const auto answered = [&] { return client.messagesSince(description.mark).size() >= 2; };
    waitFor([&] { return answered() || bluez.connectedDevice(kPeripheral).isEmpty(); }, 30000);
    const QList<QByteArray> answer = client.messagesSince(description.mark);
    if (!answered())
        return QStringLiteral("%1 messages on out %2 after the description")
            .arg(answer.size())
            .arg(bluez.connectedDevice(kPeripheral).isEmpty()
                     ? QStringLiteral("when the link went down %1 s").arg(now() - description.at, 0, 'f', 1)
                     : QStringLiteral("within 30 s"));
    if (!isJsonObject(answer[0]) || !isJsonObject(answer[1]))
        return QStringLiteral("the answer is not two JSON objects: %1 / %2")
            .arg(QString::fromUtf8(answer[0]), QString::fromUtf8(answer[1]));
    client.send(StandInClient::In, clientMessage(1, oneControlConfiguration()));
    return {};
}

// For a handshake check: when, after the link came up, the client was subscribed (and sent its
// description) and when the program had found the service and asked for the subscriptions, by its
// log. A subscription that comes before the program asked for it on this link is BlueZ restoring
// an earlier one (README.md): the description sent on it comes before anything reads it.
QString linkTimeline(const StandInClient& client, const ProgramRun& program, qsizetype before, double linkUp)
{
    QStringList steps;
    const auto at = [&](double time) { return QStringLiteral("+%1 s").arg(time - linkUp, 0, 'f', 2); };
    QStringList described;
    for (qsizetype i = before; i < client.descriptions().size(); ++i)
        described.append(at(client.descriptions().at(i).at));
    if (!described.isEmpty())
        steps.append(QStringLiteral("in and realtime subscribed and the description sent at ")
                     + described.join(QStringLiteral(" and ")));
    const QList<std::pair<QString, QString>> logged{
        {QStringLiteral("Found Velmora service"), QStringLiteral("found the service")},
        {QStringLiteral("notify on in"), QStringLiteral("asked for in")},
        {QStringLiteral("notify on realtime"), QStringLiteral("asked for realtime")}};
    for (const auto& [pattern, what] : logged) {
        const double time = program.firstLoggedAt(pattern, linkUp);
        steps.append(QStringLiteral("program %1 %2").arg(what, time < 0 ? QStringLiteral("never, by its log") : at(time)));
    }
    return QStringLiteral("after the link came up: ") + steps.join(QStringLiteral(", "));
}

// A handshake check's detail: what went wrong, or that it took more than one subscription on the
// link (the program asked again), each with the link's timeline; "" for a plain pass.
QString handshakeDetail(const QString& failure, const StandInClient& client, const ProgramRun& program, qsizetype before,
                        double linkUp)
{
    const qsizetype sent = client.descriptions().size() - before;
    if (failure.isEmpty() && sent <= 1)
        return {};
    return (failure.isEmpty()
                ? QStringLiteral("the client was subscribed %1 times on the link, and sent its description each time").arg(sent)
                : failure)
        + QStringLiteral("; ") + linkTimeline(client, program, before, linkUp);
}

// Whether BlueZ told its clients about the advertising client (what the program had to go on).
QString announced(const BluezObjects& bluez, double since)
{
    const double at = bluez.announcedSince(since, kCentral, kServiceText);
    return at < 0 ? QStringLiteral("did not announce the client on hci0")
                  : QStringLiteral("announced the client on hci0 %1 s after the advertising began").arg(at - since, 0, 'f', 1);
}

// How the client's wait for the program's link went.
struct LinkWait {
    bool connected = false;
    double ended = 0;
    // Each time the client advertised anew, and why.
    QStringList readvertised;
};

// The client advertises (since: just before it registered its advertisement) and waits, up to 60 s
// from then and while the program runs, for the program's link.
//
// btvirt answers the start of a scan at once with the report of a device that already advertises,
// often before the kernel has marked its discovery active, and the kernel drops it; btvirt then
// reports that device no more during that discovery, and bluetoothd starts a new discovery about
// every 10.5 s, each with the same race (README.md). A real radio reports again one advertising
// interval later. So while there is no link the client withdraws its advertisement and registers
// it again, as the app does when it is brought back, right after each start of a discovery on
// hci0 (or after 12 s without one seen): a fresh advertisement that arrives while the discovery is
// active. The program still has to find a client that began advertising while it scanned, and
// connect by itself.
LinkWait waitForLink(StandInClient& client, const BluezObjects& bluez, const DiscoveryWatch& discovery, const ProgramRun& program,
                     double since)
{
    LinkWait wait;
    const auto linked = [&] { return !bluez.connectedDevice(kPeripheral).isEmpty(); };
    double advertised = since;
    const auto started = [&] { return discovery.startsSince(advertised, kCentralIndex); };
    const auto due = [&] { return !started().isEmpty() || now() - advertised >= kReadvertiseSeconds; };
    for (;;) {
        const double left = since + kLinkWaitSeconds - now();
        waitFor([&] { return linked() || !program.running() || due(); }, int(std::ceil(std::max(0.0, left) * 1000)));
        if (linked() || !program.running() || !due() || now() - since >= kLinkWaitSeconds)
            break;
        const QList<double> starts = started();
        advertised = now();
        client.stopAdvertising(kPeripheral);
        const QString error = client.advertise(kPeripheral);
        wait.readvertised.append(
            QStringLiteral("at +%1 s (%2)")
                .arg(advertised - since, 0, 'f', 1)
                .arg(starts.isEmpty() ? QStringLiteral("no start of a discovery on hci0 seen for %1 s").arg(kReadvertiseSeconds)
                                      : QStringLiteral("hci0's discovery started at +%1 s").arg(starts.last() - since, 0, 'f', 1))
            + (error.isEmpty() ? QString() : QStringLiteral(", failed: ") + error));
    }
    wait.connected = linked();
    wait.ended = now();
    return wait;
}

// For a check's detail: how many times the client advertised anew, when and why.
QString readvertising(const LinkWait& wait)
{
    const qsizetype times = wait.readvertised.size();
    return times == 0 ? QStringLiteral("with no re-advertising")
                      : QStringLiteral("after %1 re-advertising%2: %3")
                            .arg(times)
                            .arg(times == 1 ? QString() : QStringLiteral("s"))
                            .arg(wait.readvertised.join(QStringLiteral(", ")));
}

void notifyMove(StandInClient& client, int value)
{
    client.send(StandInClient::Realtime, rangePacket({{1, positionOf(value)}}));
}

// The steps from the connection (which came up at linkUp) on, until one fails.
void playSession(Report& report, StandInClient& client, Central& central, BluezObjects& bluez, const DiscoveryWatch& discovery,
                 double linkUp)
{
    SequencerReader& reader = *central.reader;
    qsizetype before = client.descriptions().size();
    const bool subscribed = waitFor([&] { return client.subscribed(); }, 60000);
    report.check(QStringLiteral("ble: program subscribes to in and realtime"), subscribed);
    const QString shaken = handshake(client, bluez, before);
    if (!report.check(QStringLiteral("ble: description answered on out (a reply, then the program's own description)"),
                      shaken.isEmpty(), handshakeDetail(shaken, client, *central.program, before, linkUp)))
        return;
    qsizetype mark = reader.mark();
    notifyMove(client, 127);
    if (!report.check(QStringLiteral("ble: configuration taken (a move plays control change 7)"),
                      reader.waitForLast(127, mark, 30000)))
        return;

    mark = reader.mark();
    QList<int> expected;
    for (int value = 0; value < 128; ++value) {
        notifyMove(client, value);
        expected.append(value);
        runEventsFor(kMoveIntervalMs);
    }
    reader.waitForLast(127, mark, 60000);
    reader.waitUntilQuiet(1000, 10000);
    const QList<int> values = reader.valuesSince(mark);
    report.check(QStringLiteral("ble: 128 moves arrive as the values 0..127 in order"), values == expected,
                 QStringLiteral("%1 values, first %2, last %3")
                     .arg(values.size())
                     .arg(values.isEmpty() ? -1 : values.first())
                     .arg(values.isEmpty() ? -1 : values.last()));

    // The client drops the link from its side and is away for a while, as an app that goes to the
    // background and comes back does: it stops advertising, ends the link and advertises again
    // later. Only a program that scans on after the drop finds it then.
    const QString device = bluez.connectedDevice(kPeripheral);
    before = client.descriptions().size();
    client.stopAdvertising(kPeripheral);
    const double dropping = now();
    const QDBusMessage reply = callBluez(device, QStringLiteral("org.bluez.Device1"), QStringLiteral("Disconnect"));
    client.log(QStringLiteral("dropped the link to %1: %2").arg(device, reply.errorMessage()));
    waitFor([&] { return bluez.connectedDevice(kPeripheral).isEmpty(); }, 30000);
    const double dropped = now();
    runEventsFor(kAwayMs);
    // BlueZ ended the subscriptions of the link (the central is not bonded); the next link's are
    // the program's to make.
    QStringList standing;
    for (const auto& [characteristic, name] : {std::pair{StandInClient::Out, "out"}, std::pair{StandInClient::In, "in"},
                                               std::pair{StandInClient::Realtime, "realtime"}})
        if (client.notifying(characteristic))
            standing.append(QString::fromLatin1(name));
    report.note(standing.isEmpty() ? QStringLiteral("BlueZ on hci1 ended the subscriptions when the link went down")
                                   : QStringLiteral("BlueZ on hci1 kept the subscriptions to %1 after the link went down")
                                         .arg(standing.join(QStringLiteral(", "))));
    const double advertising = now();
    const QString advertised = client.advertise(kPeripheral);
    if (!advertised.isEmpty())
        report.note(QStringLiteral("the stand-in client could not advertise again: ") + advertised);
    const LinkWait wait = waitForLink(client, bluez, discovery, *central.program, advertising);
    const bool back = wait.connected;
    const double linkBack = wait.ended;
    const QStringList scans = bluez.changesSince(dropping, kCentral, QStringLiteral("Discovering"));
    report.check(
        QStringLiteral("ble: program scans again and reconnects after the client dropped the link"), back,
        QStringLiteral("%1, %2; since the client asked BlueZ to drop it: link down at +%3 s, advertising again at +%4 s, "
                       "hci0 discovering %5; program log: %6 scan starts, %7 scan stops")
            .arg(back ? QStringLiteral("connected %1 s after the client advertised again").arg(linkBack - advertising, 0, 'f', 1)
                      : QStringLiteral("not within 60 s"),
                 readvertising(wait))
            .arg(dropped - dropping, 0, 'f', 2)
            .arg(advertising - dropping, 0, 'f', 2)
            .arg(scans.isEmpty() ? QStringLiteral("no change") : scans.join(QStringLiteral(", ")))
            .arg(central.program->logLines(QStringLiteral("Starting scan")).size())
            .arg(central.program->logLines(QStringLiteral("Stopping scan")).size()));
    if (!back)
        return;
    const QString again = handshake(client, bluez, before);
    mark = reader.mark();
    if (again.isEmpty())
        notifyMove(client, 64);
    const bool played = again.isEmpty() && reader.waitForLast(64, mark, 30000);
    report.check(QStringLiteral("ble: after reconnecting, description answered and a move played"), played,
                 again.isEmpty() && !played ? QStringLiteral("the move did not arrive within 30 s")
                                            : handshakeDetail(again, client, *central.program, before, linkBack));
}

}  // namespace

void runBleChecks(Report& report, const Setup& setup)
{
    report.progress(
        QStringLiteral("Bluetooth LE: bluetoothd, btvirt's two controllers, a stand-in client on hci1, the program on hci0"));
    registerBluezTypes();
    Background monitor(report, QStringLiteral("ble-dbus-monitor.log"), QStringLiteral("dbus-monitor"),
                       {QStringLiteral("--system")});
    Background btmon(report, QStringLiteral("ble-btmon.log"), QStringLiteral("btmon"),
                     {QStringLiteral("-w"), report.path(QStringLiteral("ble-hci.btsnoop"))});
    Background bluetoothd(report, QStringLiteral("ble-bluetoothd.log"), QStringLiteral("/usr/libexec/bluetooth/bluetoothd"),
                          {QStringLiteral("-n"), QStringLiteral("-d")});
    BluezObjects bluez;
    QString setupFailure;
    if (!waitFor(bluezIsUp, 30000, 100) || !bluez.load())
        setupFailure = QStringLiteral("bluetoothd is not on the system bus within 30 s (ble-bluetoothd.log)");
    Background btvirt(report, QStringLiteral("ble-btvirt.log"), QStringLiteral("btvirt"),
                      {QStringLiteral("-L"), QStringLiteral("-l2")});
    if (setupFailure.isEmpty() && !waitFor([&] { return bluez.hasObject(kCentral) && bluez.hasObject(kPeripheral); }, 30000, 100))
        setupFailure = QStringLiteral("BlueZ lists no hci0 and hci1 within 30 s (ble-btvirt.log)");
    if (setupFailure.isEmpty()) {
        for (const QString& index : {QStringLiteral("0"), QStringLiteral("1")})
            report.note(QStringLiteral("btmgmt --index %1 power on: ").arg(index)
                        + runTool(QStringLiteral("btmgmt"),
                                  {QStringLiteral("--index"), index, QStringLiteral("power"), QStringLiteral("on")})
                              .simplified());
        if (!waitFor(
                [&] {
                    return bluez.property(kCentral, kAdapter, QStringLiteral("Powered")).toBool()
                        && bluez.property(kPeripheral, kAdapter, QStringLiteral("Powered")).toBool();
                },
                30000))
            setupFailure = QStringLiteral("hci0 and hci1 not both powered within 30 s of btmgmt power on");
    }
    if (!report.check(QStringLiteral("ble: bluetoothd runs with two virtual LE controllers, both powered"),
                      setupFailure.isEmpty(), setupFailure))
        return;

    // When the kernel starts a discovery on hci0, for the client's re-advertising (waitForLink()).
    DiscoveryWatch discovery;
    if (const QString opened = discovery.open(); !opened.isEmpty())
        report.note(QStringLiteral("the kernel's discovery starts are not seen (%1): the client advertises anew only after "
                                   "%2 s without a link")
                        .arg(opened)
                        .arg(kReadvertiseSeconds));

    StandInClient client(report.path(QStringLiteral("ble-client.log")));
    const QString registered = client.registerService(kPeripheral);
    if (!report.check(QStringLiteral("ble: the stand-in client's GATT service is registered on hci1"), registered.isEmpty(),
                      registered))
        return;
    client.describeOnSubscription(padDescription());

    Central central;
    const double start = now();
    const QString started = startCentral(report, setup, QStringLiteral("ble"), central);
    if (!report.check(QStringLiteral("ble: program starts and publishes its sequencer port"), started.isEmpty(), started))
        return;
    const bool scanning =
        waitFor(
            [&] {
                return bluez.property(kCentral, kAdapter, QStringLiteral("Discovering")).toBool() || !central.program->running();
            },
            120000)
        && central.program->running();
    if (!report.check(QStringLiteral("ble: program scans (BlueZ reports hci0 discovering)"), scanning,
                      scanning ? QStringLiteral("%1 s after the start").arg(now() - start, 0, 'f', 1)
                               : QStringLiteral("not within 120 s; program %1").arg(central.program->ending()))) {
        return;
    }

    // The usual order: the window is open and scanning, then the app on the phone starts.
    const double advertising = now();
    const QString advertised = client.advertise(kPeripheral);
    if (!report.check(QStringLiteral("ble: the stand-in client advertises on hci1 after the program's scan began"),
                      advertised.isEmpty(), advertised))
        return;
    const LinkWait wait = waitForLink(client, bluez, discovery, *central.program, advertising);
    const bool found = wait.connected;
    double linkUp = wait.ended;
    report.check(
        QStringLiteral("ble: program finds the client that began advertising after its scan started, and connects"), found,
        found ? QStringLiteral("connected %1 s after the advertising began, %2")
                    .arg(linkUp - advertising, 0, 'f', 1)
                    .arg(readvertising(wait))
              : QStringLiteral("not within 60 s, %1; BlueZ %2; hci0 discovering: %3; program %4")
                    .arg(readvertising(wait), announced(bluez, advertising),
                         bluez.property(kCentral, kAdapter, QStringLiteral("Discovering")).toBool() ? QStringLiteral("yes")
                                                                                                    : QStringLiteral("no"),
                         central.program->ending()));
    if (!found && central.program->running()) {
        // To check the steps after discovery all the same: another BlueZ client (this one) scans
        // on hci0 until BlueZ lists the client, and then the program starts again, finding the
        // client in BlueZ's list. (Scanning on while the program connects would hold up its link.)
        report.progress(QStringLiteral("the next checks run with the client already in BlueZ's list: these checks scan "
                                       "until hci0 lists it, then the program starts again"));
        double took = 0;
        central.program->terminate(30000, &took);
        callBluez(kCentral, kAdapter, QStringLiteral("SetDiscoveryFilter"),
                  {QVariantMap{{QStringLiteral("Transport"), QStringLiteral("le")}}});
        callBluez(kCentral, kAdapter, QStringLiteral("StartDiscovery"));
        const bool listed = waitFor([&] { return bluez.listsDeviceWith(kCentral, kServiceText); }, 60000);
        callBluez(kCentral, kAdapter, QStringLiteral("StopDiscovery"));
        const QString again = listed ? startCentral(report, setup, QStringLiteral("ble-listed"), central)
                                     : QStringLiteral("hci0 did not list the client");
        const bool connected = again.isEmpty()
            && waitFor([&] { return !bluez.connectedDevice(kPeripheral).isEmpty() || !central.program->running(); }, 90000)
            && !bluez.connectedDevice(kPeripheral).isEmpty();
        if (!connected) {
            report.skip(QStringLiteral("ble: the steps after discovery"),
                        again.isEmpty() ? QStringLiteral("the program did not connect to a client BlueZ listed") : again);
            return;
        }
        linkUp = now();
        report.progress(QStringLiteral("the program connected to the client BlueZ listed; the next checks go on from there"));
    } else if (!found) {
        return;
    }

    playSession(report, client, central, bluez, discovery, linkUp);

    double took = 0;
    const bool ended = central.program->terminate(60000, &took);
    report.check(QStringLiteral("ble: SIGTERM ends the program with status 0"), ended,
                 QStringLiteral("%1 after %2 s").arg(central.program->ending()).arg(took, 0, 'f', 2));
    central.program->keepSettings();
    btmon.stop(SIGINT);
}

}  // namespace realstack
