#pragma once
// Client messages as a client app writes them: configuration JSON built from a few numbers and range
// packets written byte by byte, for tests and benchmarks. Nothing here uses the framework.

#include <QByteArray>
#include <QList>
#include <QVariantMap>

#include <utility>

namespace velmora::test {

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
