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

#include <csignal>
#include <functional>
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

// Sends until done() holds, again every repeatMs, for at most timeoutMs; how many were sent, 0 when
// done() never held. After a link drop BlueZ restores the earlier link's subscriptions as soon as
// the link is up, before the program has found the service again: what the client sends on them
// then is lost, and only a later message shows whether the program listens.
int sendUntil(const std::function<void()>& send, const std::function<bool()>& done, int repeatMs, int timeoutMs)
{
    const double start = now();
    for (int sent = 1;; ++sent) {
        send();
        if (waitFor(done, repeatMs))
            return sent;
        if (now() - start >= timeoutMs / 1000.0)
            return 0;
    }
}

// The client's handshake once the program subscribed: the description, answered on out by a reply
// and the program's own description, then the configuration. "" or what went wrong; *sent counts
// the descriptions it took.
QString handshake(StandInClient& client, int* sent)
{
    if (!waitFor([&] { return client.notifying(StandInClient::In) && client.notifying(StandInClient::Realtime); }, 60000))
        return QStringLiteral("no subscription to in and realtime within 60 s");
    const qsizetype mark = client.mark();
    *sent = sendUntil([&] { client.send(StandInClient::In, padDescription()); },
                      [&] { return client.messagesSince(mark).size() >= 2; }, 1500, 30000);
    if (*sent == 0)
        return QStringLiteral("%1 messages on out within 30 s of the first description").arg(client.messagesSince(mark).size());
    const QList<QByteArray> answer = client.messagesSince(mark);
    if (!isJsonObject(answer[0]) || !isJsonObject(answer[1]))
        return QStringLiteral("the answer is not two JSON objects: %1 / %2")
            .arg(QString::fromUtf8(answer[0]), QString::fromUtf8(answer[1]));
    client.send(StandInClient::In, clientMessage(1, oneControlConfiguration()));
    return {};
}

QString descriptionsSent(int sent)
{
    return sent > 1 ? QStringLiteral("answered the description sent %1 times").arg(sent) : QString();
}

// Whether BlueZ told its clients about the advertising client (what the program had to go on).
QString announced(const BluezObjects& bluez, double since)
{
    const double at = bluez.announcedSince(since, kCentral, kServiceText);
    return at < 0 ? QStringLiteral("did not announce the client on hci0")
                  : QStringLiteral("announced the client on hci0 %1 s after the advertising began").arg(at - since, 0, 'f', 1);
}

void notifyMove(StandInClient& client, int value)
{
    client.send(StandInClient::Realtime, rangePacket({{1, positionOf(value)}}));
}

// The steps from the connection on, until one fails.
void playSession(Report& report, StandInClient& client, Central& central, BluezObjects& bluez)
{
    SequencerReader& reader = *central.reader;
    const bool subscribed =
        waitFor([&] { return client.notifying(StandInClient::In) && client.notifying(StandInClient::Realtime); }, 60000);
    report.check(QStringLiteral("ble: program subscribes to in and realtime"), subscribed);
    int sent = 0;
    const QString shaken = handshake(client, &sent);
    if (!report.check(QStringLiteral("ble: description answered on out (a reply, then the program's own description)"),
                      shaken.isEmpty(), shaken.isEmpty() ? descriptionsSent(sent) : shaken))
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
    client.stopAdvertising(kPeripheral);
    const double dropping = now();
    const QDBusMessage reply = callBluez(device, QStringLiteral("org.bluez.Device1"), QStringLiteral("Disconnect"));
    client.log(QStringLiteral("dropped the link to %1: %2").arg(device, reply.errorMessage()));
    client.forgetSubscriptions();
    waitFor([&] { return bluez.connectedDevice(kPeripheral).isEmpty(); }, 30000);
    const double dropped = now();
    runEventsFor(kAwayMs);
    const QString advertised = client.advertise(kPeripheral);
    const double advertising = now();
    if (!advertised.isEmpty())
        report.note(QStringLiteral("the stand-in client could not advertise again: ") + advertised);
    const bool back = waitFor([&] { return !bluez.connectedDevice(kPeripheral).isEmpty() || !central.program->running(); }, 60000)
        && !bluez.connectedDevice(kPeripheral).isEmpty();
    const QStringList scans = bluez.changesSince(dropping, kCentral, QStringLiteral("Discovering"));
    report.check(
        QStringLiteral("ble: program scans again and reconnects after the client dropped the link"), back,
        QStringLiteral("%1; since the client asked BlueZ to drop it: link down at +%2 s, advertising again at +%3 s, "
                       "hci0 discovering %4; program log: %5 scan starts, %6 scan stops")
            .arg(back ? QStringLiteral("connected %1 s after the client advertised again").arg(now() - advertising, 0, 'f', 1)
                      : QStringLiteral("not within 60 s"))
            .arg(dropped - dropping, 0, 'f', 2)
            .arg(advertising - dropping, 0, 'f', 2)
            .arg(scans.isEmpty() ? QStringLiteral("no change") : scans.join(QStringLiteral(", ")))
            .arg(central.program->logLines(QStringLiteral("Starting scan")).size())
            .arg(central.program->logLines(QStringLiteral("Stopping scan")).size()));
    if (!back)
        return;
    const QString again = handshake(client, &sent);
    mark = reader.mark();
    const int moves = again.isEmpty()
        ? sendUntil([&] { notifyMove(client, 64); }, [&] { return reader.valuesSince(mark).contains(64); }, 1500, 30000)
        : 0;
    QStringList detail{again.isEmpty() ? descriptionsSent(sent) : again};
    if (again.isEmpty())
        detail.append(moves == 0      ? QStringLiteral("no move arrived within 30 s")
                          : moves > 1 ? QStringLiteral("the move sent %1 times").arg(moves)
                                      : QString());
    detail.removeAll(QString());
    report.check(QStringLiteral("ble: after reconnecting, description answered and a move played"), again.isEmpty() && moves > 0,
                 detail.join(QStringLiteral("; ")));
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

    StandInClient client(report.path(QStringLiteral("ble-client.log")));
    const QString registered = client.registerService(kPeripheral);
    if (!report.check(QStringLiteral("ble: the stand-in client's GATT service is registered on hci1"), registered.isEmpty(),
                      registered))
        return;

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
    const QString advertised = client.advertise(kPeripheral);
    if (!report.check(QStringLiteral("ble: the stand-in client advertises on hci1 after the program's scan began"),
                      advertised.isEmpty(), advertised))
        return;
    const double advertising = now();
    const bool found =
        waitFor([&] { return !bluez.connectedDevice(kPeripheral).isEmpty() || !central.program->running(); }, 60000)
        && !bluez.connectedDevice(kPeripheral).isEmpty();
    report.check(
        QStringLiteral("ble: program finds the client that began advertising after its scan started, and connects"), found,
        found ? QStringLiteral("connected %1 s after the advertising began").arg(now() - advertising, 0, 'f', 1)
              : QStringLiteral("not within 60 s; BlueZ %1; hci0 discovering: %2; program %3")
                    .arg(announced(bluez, advertising),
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
        report.progress(QStringLiteral("the program connected to the client BlueZ listed; the next checks go on from there"));
    } else if (!found) {
        return;
    }

    playSession(report, client, central, bluez);

    double took = 0;
    const bool ended = central.program->terminate(60000, &took);
    report.check(QStringLiteral("ble: SIGTERM ends the program with status 0"), ended,
                 QStringLiteral("%1 after %2 s").arg(central.program->ending()).arg(took, 0, 'f', 2));
    central.program->keepSettings();
    btmon.stop(SIGINT);
}

}  // namespace realstack
