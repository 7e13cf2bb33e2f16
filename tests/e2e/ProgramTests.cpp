// The program's own binary, as a user starts it: offscreen, its MIDI source on a private JACK
// server, a client app over the loop-back channel on a port of the test, then SIGTERM.

#include "ClientMessageFixtures.h"
#include "FramePeer.h"
#include "JackServer.h"
#include "KTDeviceFrameHeader.h"
#include "MidiReader.h"
#include "ProgramEnvironment.h"
#include "TestSupport.h"
#include "UsbClientFixtures.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using velmora::test::FramePeer;
using velmora::test::hex;
using velmora::test::JackServer;
using velmora::test::MidiReader;
using velmora::test::waitUntil;

namespace {

// One run of the program: started, a client app served on loop-back, its moves read back by a
// synthesizer connected to the program's source, then SIGTERM: a clean exit, and the program's JACK
// client gone from the server while the synthesizer is still connected (a JACK server that runs
// its clients in step stalls on a client that exits without closing).
void serveOneClientAndQuit(JackServer& jack, const QProcessEnvironment& environment, QTcpServer& clientApp,
                           const QString& synthName)
{
    // The program's JACK client has the program's name, whichever test runs it: while it may open
    // or close, no other test's program may (see JackServer).
    const JackServer::ClientNameLock programName(QStringLiteral("Velmora Rezerud"));
    ASSERT_TRUE(programName.isHeld()) << "another test's program kept its JACK client name";
    QProcess program;
    // A test that stops early ends the program as the test does, not with QProcess's SIGKILL: its
    // JACK client then leaves the server, which would otherwise stall on it (see JackServer).
    const auto endProgram = qScopeGuard([&] {
        if (program.state() == QProcess::NotRunning)
            return;
        program.terminate();
        if (!program.waitForFinished(20000))
            program.kill();
    });
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(VELMORA_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(20000)) << program.errorString().toStdString();
    auto report = [&] {
        return "program said:\n" + program.readAllStandardError().toStdString() + program.readAllStandardOutput().toStdString();
    };

    // The program reaches the client app on loop-back, every 2 s until it is there.
    ASSERT_TRUE(waitUntil([&] { return clientApp.hasPendingConnections(); }, 30000)) << report();
    FramePeer peer(std::unique_ptr<QIODevice>(clientApp.nextPendingConnection()));
    peer.sendFrame(KTDeviceFrameType::kDeviceInfo, 0,
                   velmora::test::clientDescription(velmora::test::usbClientRecord(QStringLiteral("2.1"), QStringLiteral("E2E-PROGRAM"))));
    ASSERT_TRUE(waitUntil([&] { return !peer.framesOfType(KTDeviceFrameType::kCentralInfo).isEmpty(); })) << report();

    MidiReader synth(jack.clientName(synthName));
    const QString source = QStringLiteral("Velmora Rezerud:Velmora Rezerud Output");
    ASSERT_TRUE(jack.connect(source, synth.listen()))
        << synth.errorString().toStdString() << "; ports: " << jack.portNames().join(", ").toStdString() << '\n'
        << report();

    peer.sendFrame(KTDeviceFrameType::kSyncData, 0, velmora::test::oneControlConfiguration());
    // The configuration is taken before the moves that follow it on the same stream.
    const QByteArray moves[] = {hex("01 01 00 81 FF"), hex("01 01 00 01 00")};  // 1.0, then 0.0
    qsizetype expected = 0;
    for (const QByteArray& move : moves) {
        peer.sendFrame(KTDeviceFrameType::kRangeData, 0, move);
        ASSERT_TRUE(synth.waitForMessages(++expected, 20000)) << report();
    }
    peer.sendFrame(KTDeviceFrameType::kPureMIDI, 0, hex("30 07 40"));
    ASSERT_TRUE(synth.waitForMessages(3, 20000)) << report();
    EXPECT_EQ(synth.messages(), (QList<QByteArray>{hex("B0 07 7F"), hex("B0 07 00"), hex("B0 07 40")}));

    // SIGTERM: the normal termination, a clean exit, the client's stream closed.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000)) << report();
    const QString said = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("------- App Launched -------"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("quitting on signal 15"))) << said.toStdString();
    EXPECT_TRUE(waitUntil([&] { return peer.isClosed(); }));
    // The server answers and no longer lists the program's port.
    EXPECT_TRUE(waitUntil([&] { return !jack.portNames().contains(source); })) << jack.portNames().join(", ").toStdString();
}

// Two runs on one server: the second finds the server answering and its client name free.
TEST(Program, ServesALoopbackClientOnJackAndEndsCleanlyOnSigterm)
{
    if (!JackServer::isAvailable())
        GTEST_SKIP() << "jackd is not installed";
    JackServer jack;
    ASSERT_TRUE(jack.start()) << jack.errorString().toStdString();
    QTcpServer clientApp;
    ASSERT_TRUE(clientApp.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    // The environment holds JACK_DEFAULT_SERVER for the private server since jack.start().
    QProcessEnvironment environment = velmora::test::privateProgramEnvironment(home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KTCENTRAL_MIDI_API"), QStringLiteral("jack"));
    environment.insert(QStringLiteral("KTCENTRAL_USB_LOOPBACK_PORT"), QString::number(clientApp.serverPort()));

    ASSERT_NO_FATAL_FAILURE(serveOneClientAndQuit(jack, environment, clientApp, QStringLiteral("synth")));
    ASSERT_NO_FATAL_FAILURE(serveOneClientAndQuit(jack, environment, clientApp, QStringLiteral("synth again")));
}

}  // namespace
