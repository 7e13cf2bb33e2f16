// The derivation of the window's UI state from the view model's fields, and the design previews.

#include "KTCentralViewModel.h"
#include "KTPalette.h"
#include "QtPrinters.h"

#include "KTCentralThroughputMeter.h"
#include "KTCentralTransmissionManager.h"
#include "KTNotificationCenter.h"
#include "VXBluetoothClient.h"
#include "VXUSBClient.h"

#include <gtest/gtest.h>

namespace {

using Panel = KTTransportPanelState;
using Strip = KTDestinationStripView::Mode;
using Pill = KTCentralUIState::Pill;

// Port name every destination strip is expected to carry.
const QString kPort = QStringLiteral("Velmora Rezerud");

// Builds a USB client whose identifier is derived from the name ("U-none" when absent), so clients
// made from different names do not share one.
std::shared_ptr<VXUSBClient> usbClient(const std::optional<QString>& name)
{
    auto client = std::make_shared<VXUSBClient>();
    client->setUniqueIdentifier(QStringLiteral("U-") + name.value_or(QStringLiteral("none")));
    client->setConnectionName(name);
    client->setState(1);
    return client;
}

class UIState : public ::testing::Test {
protected:
    // Created lazily so each test, or each table row after a reset, gets a fresh model wired to
    // this fixture's meter.
    KTCentralViewModel& model()
    {
        if (!viewModel) {
            KTCentralViewModel::Services services;
            services.throughput = &meter;
            viewModel = std::make_unique<KTCentralViewModel>(services);
        }
        return *viewModel;
    }
    // Records the given number of controller messages at the fixed time now; the table expects the
    // strip's rate to equal that count.
    void sendMessages(int count)
    {
        for (int i = 0; i < count; ++i)
            meter.recordController(7, 1, 0);
    }

    // Fixed clock read by the meter; it is never advanced, so every recorded message falls in the
    // same instant.
    double now = 10.0;
    KTCentralThroughputMeter meter{[this] { return now; }};
    std::unique_ptr<KTCentralViewModel> viewModel;
};

TEST_F(UIState, DestinationPillBackgroundAndDimmingFollowPhaseClientsAndRate)
{
    const auto phone = std::make_shared<VXBluetoothClient>();
    struct Row {
        const char* name;
        BluetoothPhase phase;
        bool usbClient;
        int rate;
        bool transmittingKey;
        Strip destination;
        std::optional<Pill> pill;
        bool danger;
        bool dim;
    };
    const Pill live{QStringLiteral("Live"), KTPalette::live(), true};
    const Pill attention{QStringLiteral("Attention"), KTPalette::warning(), false};
    const Pill disconnected{QStringLiteral("Disconnected"), KTPalette::danger(), false};
    const Strip openNotTransmitting = Strip::openNotTransmitting{kPort, QStringLiteral("Port is open — nothing is transmitting")};
    // Read across the rows: a Bluetooth failure with no USB client gives the open-not-transmitting
    // strip, while any USB client gives idle or transmitting depending on rate. Messages during
    // scanning with no live link dim the USB panel.
    const std::vector<Row> rows = {
        {"idle, nothing", BluetoothPhase::idle{}, false, 0, false, Strip::idle{kPort}, std::nullopt, false, false},
        {"connected, silent", BluetoothPhase::connected{phone, {}}, false, 0, false, Strip::idle{kPort}, live, false, false},
        {"idle, USB at 5/s", BluetoothPhase::idle{}, true, 5, false, Strip::transmitting{kPort, 5}, live, false, false},
        {"USB transmitting before the meter counts", BluetoothPhase::idle{}, true, 0, true, Strip::transmitting{kPort, 0}, live, false,
         false},
        {"failed, no USB", BluetoothPhase::failed{}, false, 0, false, openNotTransmitting, disconnected, true, false},
        {"failed, USB silent", BluetoothPhase::failed{}, true, 0, false, Strip::idle{kPort}, disconnected, true, false},
        {"failed, USB at 9/s", BluetoothPhase::failed{}, true, 9, false, Strip::transmitting{kPort, 9}, disconnected, true, false},
        {"powered off, USB transmitting", BluetoothPhase::poweredOff{}, true, 3, true, Strip::transmitting{kPort, 3}, attention, false,
         false},
        {"unavailable, nothing", BluetoothPhase::unavailable{}, false, 0, false, Strip::idle{kPort}, attention, false, false},
        {"messages without a live link", BluetoothPhase::scanning{}, false, 4, false, Strip::idle{kPort}, std::nullopt, false, true},
        {"scanning beside USB", BluetoothPhase::scanning{}, true, 0, false, Strip::idle{kPort}, live, false, false},
        {"connecting", BluetoothPhase::connecting{}, false, 0, false, Strip::idle{kPort}, std::nullopt, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh model and meter for each row, so clients and counted messages never carry over
        // between rows.
        viewModel.reset();
        meter.reset();
        model().setBluetoothPhase(row.phase);
        const auto client = usbClient(QStringLiteral("iPad"));
        model().updateUSBClients(row.usbClient ? QList<std::shared_ptr<VXUSBClient>>{client} : QList<std::shared_ptr<VXUSBClient>>{});
        // start() runs before the post; the row expects the notification alone to give a
        // transmitting strip at rate 0.
        if (row.transmittingKey) {
            model().start();
            KTNotificationCenter::defaultCenter().post(QString::fromLatin1(KTCentralTransmissionManagerIsTransmitting), nullptr,
                                                       {{QStringLiteral("client"), QVariant::fromValue(std::shared_ptr<VXClient>(client))}});
        }
        // Sent after the phase and clients are set, so the meter counts them in the state built
        // next.
        sendMessages(row.rate);
        const KTCentralUIState state = model().makeUIState();
        EXPECT_EQ(state.destination, row.destination);
        EXPECT_EQ(state.pill, row.pill);
        EXPECT_EQ(state.dangerBackground, row.danger);
        EXPECT_EQ(state.dimUSBPanel, row.dim);
    }
}

TEST_F(UIState, BluetoothPanelByPhase)
{
    auto phone = std::make_shared<VXBluetoothClient>();
    phone->setConnectionName(QStringLiteral("Tamsel's iPad Pro"));
    phone->setProductID(QStringLiteral("Velmora"));
    phone->setVersion(QStringLiteral("5.0"));
    phone->setOsVersion(QStringLiteral("17.2"));
    auto unnamed = std::make_shared<VXBluetoothClient>();
    auto emptyName = std::make_shared<VXBluetoothClient>();
    emptyName->setConnectionName(QString());
    // Two devices with empty third fields; the scanning row expects count 2 taken from this list.
    const QList<KTDiscoveredDevice> devices{{QStringLiteral("a"), QStringLiteral("iPad"), QString()},
                                            {QStringLiteral("b"), QStringLiteral("iPhone"), QString()}};
    const QString settings = QStringLiteral("Open Bluetooth Settings");

    // Connected meta joins product and version, then the OS after a dot; a client with no name
    // shows "Connected", but an empty name stays empty.
    const std::vector<std::pair<BluetoothPhase, Panel>> rows = {
        {BluetoothPhase::idle{}, Panel::idle{QStringLiteral("Not connected"), std::nullopt, true, std::nullopt}},
        {BluetoothPhase::scanning{}, Panel::scanning{2, devices}},
        {BluetoothPhase::connecting{}, Panel::connecting{std::nullopt}},
        {BluetoothPhase::connecting{QStringLiteral("iPad")}, Panel::connecting{QStringLiteral("iPad")}},
        {BluetoothPhase::connected{phone, {}},
         Panel::connected{{KTConnectedClient{QStringLiteral("Tamsel's iPad Pro"), QStringLiteral("Velmora 5.0 · iOS 17.2"), false}}}},
        {BluetoothPhase::connected{unnamed, {}}, Panel::connected{{KTConnectedClient{QStringLiteral("Connected"), QString(), false}}}},
        {BluetoothPhase::connected{emptyName, {}}, Panel::connected{{KTConnectedClient{QString(), QString(), false}}}},
        {BluetoothPhase::poweredOff{QStringLiteral("off")},
         Panel::warning{QStringLiteral("Bluetooth is off"), QStringLiteral("off"), settings, QStringLiteral("Retry")}},
        {BluetoothPhase::unavailable{QStringLiteral("n/a")},
         Panel::warning{QStringLiteral("Bluetooth unavailable"), QStringLiteral("n/a"), settings, QStringLiteral("Retry")}},
        {BluetoothPhase::failed{QStringLiteral("iPad"), QStringLiteral("body"), QStringLiteral("diag")},
         Panel::failed{QStringLiteral("Couldn't connect to iPad"), QStringLiteral("body"), QStringLiteral("diag"),
                       QStringLiteral("Try Again"), QStringLiteral("Use USB")}},
    };
    // Set once before the loop, so every phase sees the same device list.
    model().setDiscoveredDevices(devices);
    for (const auto& [phase, panel] : rows) {
        // Traces by variant index, since a phase has no printable name.
        SCOPED_TRACE(phase.index());
        model().setBluetoothPhase(phase);
        EXPECT_EQ(model().bluetoothPanelState(), panel);
    }
}

TEST_F(UIState, USBPanelAndClientMetaLines)
{
    EXPECT_EQ(model().usbPanelState(),
              Panel(Panel::idle{QStringLiteral("Not connected"),
                                QStringLiteral("Connect an iPad or iPhone running a Velmora app with a cable. USB is detected automatically."),
                                false, QStringLiteral("Waiting for device")}));

    auto full = usbClient(QStringLiteral("iPhone 15"));
    full->setProductID(QStringLiteral("Pellotune"));
    full->setVersion(QStringLiteral("2.1"));
    full->setOsVersion(QStringLiteral("17.2"));
    // On USB an empty name and an absent name both fall back to "Connected device", unlike
    // Bluetooth, where an empty name stays empty.
    model().updateUSBClients({full, usbClient(QString()), usbClient(std::nullopt)});
    EXPECT_EQ(model().usbPanelState(),
              Panel(Panel::connected{{KTConnectedClient{QStringLiteral("iPhone 15"), QStringLiteral("Pellotune 2.1 · iOS 17.2"), false},
                                      KTConnectedClient{QStringLiteral("Connected device"), QString(), false},
                                      KTConnectedClient{QStringLiteral("Connected device"), QString(), false}}}));

    struct Meta {
        std::optional<QString> product, version, os;
        QString expected;
    };
    // A meta part is dropped when absent or empty, and the version is shown only with a product;
    // the OS part can stand alone with its prefix, as in the fourth row.
    for (const Meta& row : std::vector<Meta>{{QStringLiteral("Velmora"), QStringLiteral("5.0"), QStringLiteral("17.2"),
                                               QStringLiteral("Velmora 5.0 · iOS 17.2")},
                                              {QStringLiteral("Velmora"), QString(), std::nullopt, QStringLiteral("Velmora")},
                                              {QStringLiteral("Velmora"), std::nullopt, QString(), QStringLiteral("Velmora")},
                                              {std::nullopt, QStringLiteral("5.0"), QStringLiteral("18.1"), QStringLiteral("iOS 18.1")},
                                              {QString(), std::nullopt, std::nullopt, QString()}}) {
        VXClient client;
        client.setProductID(row.product);
        client.setVersion(row.version);
        client.setOsVersion(row.os);
        EXPECT_EQ(KTCentralViewModel::clientMeta(client), row.expected);
    }
}

TEST_F(UIState, FivePreviewsByNameAndNothingElse)
{
    struct Row {
        const char* name;
        std::size_t bluetooth, usb, destination;
        std::int64_t rate;
        std::optional<QString> pill;
        bool danger, dim;
    };
    // Case indexes: panels idle 0, scanning 1, connected 3, warning 4, failed 5; strip idle 0,
    // transmitting 1, open-not-transmitting 2.
    const std::vector<Row> rows = {
        {"1a", 0, 0, 0, 0, std::nullopt, false, false},
        {"1b", 1, 0, 0, 0, std::nullopt, false, true},
        {"1c", 3, 3, 1, 312, QStringLiteral("Live"), false, false},
        {"1d", 4, 3, 1, 96, QStringLiteral("Attention"), false, false},
        {"1e", 5, 0, 2, 0, QStringLiteral("Disconnected"), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto state = KTCentralUIState::preview(QString::fromLatin1(row.name));
        ASSERT_TRUE(state);
        EXPECT_EQ(state->bluetooth.index(), row.bluetooth);
        EXPECT_EQ(state->usb.index(), row.usb);
        EXPECT_EQ(state->destination.index(), row.destination);
        // Every preview carries the same port name as the live states.
        EXPECT_EQ(state->destination.portName(), kPort);
        // The rate is checked only when the strip is in its transmitting case.
        if (const auto* transmitting = std::get_if<Strip::transmitting>(&state->destination)) {
            EXPECT_EQ(transmitting->messagesPerSecond, row.rate);
        }
        EXPECT_EQ(state->pill ? std::optional<QString>(state->pill->text) : std::nullopt, row.pill);
        EXPECT_EQ(state->dangerBackground, row.danger);
        EXPECT_EQ(state->dimUSBPanel, row.dim);
    }
    // The 1b preview's second device is expected with exactly these fields.
    const auto scanning = std::get<Panel::scanning>(KTCentralUIState::preview(QStringLiteral("1b"))->bluetooth);
    EXPECT_EQ(scanning.devices.value(1), (KTDiscoveredDevice{QStringLiteral("b"), QStringLiteral("iPhone 15"), QStringLiteral("Pellotune 2.1")}));
    const auto usb = std::get<Panel::connected>(KTCentralUIState::preview(QStringLiteral("1c"))->usb);
    ASSERT_EQ(usb.clients.size(), 2);
    EXPECT_FALSE(usb.clients[1].isTransmitting);
    EXPECT_TRUE(KTCentralUIState::preview(QStringLiteral("1c"))->pill->pulsing);

    // Names match exactly: a different case, a leading space, an empty string or an unknown name
    // gives no preview.
    for (const char* other : {"1A", "1f", "", " 1a", "preview"})
        EXPECT_FALSE(KTCentralUIState::preview(QString::fromLatin1(other))) << other;

    struct Env {
        const char* value;
        std::optional<QString> name;
    };
    // The environment value is lower-cased before use ("1E" gives "1e"), and an empty value counts
    // as unset.
    for (const Env& env : std::vector<Env>{{"1E", QStringLiteral("1e")}, {"1b", QStringLiteral("1b")}, {"", std::nullopt}}) {
        qputenv("KTCENTRAL_PREVIEW_STATE", env.value);
        EXPECT_EQ(previewStateName(), env.name) << env.value;
    }
    // Unset so later tests do not inherit a preview name.
    qunsetenv("KTCENTRAL_PREVIEW_STATE");
    EXPECT_EQ(previewStateName(), std::nullopt);
}

}  // namespace
