#pragma once
// The framework started as the program starts it (VelmoraCoreBaseMac), with its MIDI source on a
// private JACK server (dummy driver) read back by a synthesizer-like reader, its usbmuxd pointed at
// a private emulator, Bluetooth LE on the fake central, alerts on the fake presenter, and a client
// app played by a FramePeer over a real socket.

#include "FakeAlertPresenter.h"
#include "FakeBluetoothCentralFactory.h"
#include "FramePeer.h"
#include "JackServer.h"
#include "KTNotificationCenter.h"
#include "MidiReader.h"
#include "RecordingHubDelegate.h"
#include "UsbMuxEmulator.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

class KTCentralConnectionManager;
class VXClient;
class VXUSBClient;

namespace velmora::test {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the framework; the loop-back cycle reaches loopbackPort.
    void startFramework(std::uint16_t loopbackPort);
    // A client app on loop-back: accepts the framework's connection on `client`.
    std::unique_ptr<FramePeer> acceptLoopbackClient();

    // Sends the description and checks the answer (frame 110) and that the hub lists the client
    // as accepted with its channel (and device number, for a usbmuxd channel). Returns the client.
    std::shared_ptr<VXUSBClient> describe(FramePeer& peer, std::optional<std::uint32_t> deviceID);
    // The configuration (plain, then gzip), three moves of the control and one raw MIDI message,
    // checked as MIDI read back from the source, with the transmitting indicator on and off.
    void playSession(FramePeer& peer, const std::shared_ptr<VXUSBClient>& client);
    // The client left: off the hub's list, reported once, the disconnected notification posted.
    void expectClientGone(const std::shared_ptr<VXUSBClient>& client);

    KTCentralConnectionManager& hub() const;
    // Waits until the reader holds count messages.
    bool waitForMidi(qsizetype count);

    JackServer jack;
    UsbMuxEmulator usbmuxd;
    FakeBluetoothCentralFactory bluetooth;
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    RecordingHubDelegate usbEvents;
    std::unique_ptr<MidiReader> synth;
    QTcpServer client;
    QString product;
    QDateTime startedAt;

    int connectedPosts = 0;
    int disconnectedPosts = 0;
    // "KTCentralTransmissionManagerIsTransmitting"/"...StoppedTransmitting" and their client.
    QList<QPair<QString, const VXClient*>> transmitting;
    std::vector<KTObserverToken> observers;
};

}  // namespace velmora::test
