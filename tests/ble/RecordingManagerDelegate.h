#pragma once
// The Bluetooth LE manager's delegate for tests: writes each event as one line and keeps a client
// list as the hub does (a client is listed at its handshake, found by its peripheral, removed when
// its link ends, and then its transitions and transmitting indicator stop), so that the manager's
// routing can be checked without the hub.

#include "KTBluetoothPeripheral.h"
#include "VXBluetoothClient.h"
#include "VXCentralBluetoothManager.h"
#include "VXCentralBluetoothManagerDelegate.h"

#include <QList>
#include <QStringList>

#include <memory>

class RecordingManagerDelegate : public VXCentralBluetoothManagerDelegate {
public:
    // Every event, in order:
    //   "start scanning", "stop scanning", "start connecting <name>", "stop connecting <name>",
    //   "connection name <name>", "client <connectionName>", "finish <connectionName>",
    //   "disconnect <connectionName>" or "disconnect (none)".
    QStringList events;
    // Listed clients, in the order of their handshakes.
    QList<std::shared_ptr<VXBluetoothClient>> clients;
    // False: refuses every client, as the hub does one whose version check fails.
    bool listsClients = true;

    bool has(const QString& event) const { return events.contains(event); }
    int count(const QString& event) const { return static_cast<int>(events.count(event)); }
    bool lists(const std::shared_ptr<VXClient>& client) const
    {
        for (const auto& listed : clients) {
            if (listed == client)
                return true;
        }
        return false;
    }

    void VXCentralBluetoothManagerDidStartScanning(VXCentralBluetoothManager*) override
    {
        events << QStringLiteral("start scanning");
    }
    void VXCentralBluetoothManagerDidStopScanning(VXCentralBluetoothManager*) override
    {
        events << QStringLiteral("stop scanning");
    }
    void VXCentralBluetoothManagerDidStartConnecting(VXCentralBluetoothManager*,
                                                     const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override
    {
        events << QStringLiteral("start connecting ") + peripheral->name();
    }
    void VXCentralBluetoothManagerDidStopConnecting(VXCentralBluetoothManager*,
                                                    const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override
    {
        events << QStringLiteral("stop connecting ") + peripheral->name();
    }
    void didDidReceiveConnectionNameForPerhipheral(VXCentralBluetoothManager*,
                                                   const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override
    {
        events << QStringLiteral("connection name ") + peripheral->name();
    }
    void didReceiveClient(VXCentralBluetoothManager*, const std::shared_ptr<VXBluetoothClient>& client) override
    {
        events << QStringLiteral("client ") + name(client);
        if (listsClients)
            clients.append(client);
    }
    void VXCentralBluetoothManagerDidFinishConnection(VXCentralBluetoothManager*,
                                                      const std::shared_ptr<VXBluetoothClient>& client) override
    {
        events << QStringLiteral("finish ") + name(client);
    }
    void didDisconnectFromClient(VXCentralBluetoothManager* manager, const std::shared_ptr<VXBluetoothClient>& client) override
    {
        events << QStringLiteral("disconnect ") + name(client);
        // An indicator left running would end 0.1 s later, in whichever test runs then.
        if (clients.removeOne(client) && manager)
            manager->clientDidDisconnect(client);
    }
    std::shared_ptr<VXBluetoothClient> clientForPeripheral(const std::shared_ptr<KTBluetoothPeripheral>& peripheral) override
    {
        for (const auto& client : clients) {
            if (client->peripheral() == peripheral)
                return client;
        }
        return nullptr;
    }

private:
    static QString name(const std::shared_ptr<VXBluetoothClient>& client)
    {
        return client ? client->connectionName().value_or(QStringLiteral("(unnamed)")) : QStringLiteral("(none)");
    }
};
