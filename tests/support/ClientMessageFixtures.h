#pragma once
// Client messages as a transport hands them to KTCentralConnectionTypeManager: configuration JSON
// built from a few numbers, range packets written byte by byte, and a transport that accepts the
// clients the test names (as the hub would).

#include "KTCentralConnectionTypeManager.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QVariantMap>

#include <memory>
#include <utility>

class VXClient;

namespace velmora::test {

class TestTransport : public KTCentralConnectionTypeManager {
public:
    TestTransport();
    void accept(const std::shared_ptr<VXClient>& client) { accepted_.insert(client.get()); }

private:
    QSet<const VXClient*> accepted_;
};

// One range container of a control: the default is the linear control change 7 on channel 0 from
// 0.0 -> 0 to 1.0 -> 127.
struct ContainerShape {
    quint64 controllerNumber = 7;
    quint64 channel = 0;
    quint64 signalType = 0;
    QList<std::pair<double, quint64>> points{{0.0, 0}, {1.0, 127}};
    // Transition time of the point at 1.0 (the move onto it glides).
    double transitionTimeAtTop = 0.0;
};

QVariantMap containerDictionary(const ContainerShape& shape);
// A control (data wrapper) with one axis holding the containers.
QVariantMap wrapperDictionary(quint64 numericID, const QList<QVariantMap>& containers, qint64 broadcastPolicy = 0);
QByteArray configurationJSON(const QList<QVariantMap>& wrappers);
// Control 1 with one container.
QByteArray oneControlConfiguration(const ContainerShape& shape = {});
// A range packet of one value per (numeric ID, wire position 0..511) pair, axis 0.
QByteArray rangePacket(const QList<std::pair<quint64, int>>& values);

}  // namespace velmora::test
