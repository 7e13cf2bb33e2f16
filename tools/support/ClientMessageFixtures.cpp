/*
 * Builds client configuration as variant maps: each shape becomes a linear container of points,
 * containers sit in one axis of a wrapper, and wrappers are listed under dataWrappers as compact
 * JSON. Range packets are built separately, as two header bytes plus three bytes per value.
 */
#include "ClientMessageFixtures.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::test {

QVariantMap containerDictionary(const ContainerShape& shape)
{
    QVariantList values;
    for (const auto& [position, value] : shape.points) {
        values.append(QVariantMap{{QStringLiteral("rangePosition"), position},
                                  {QStringLiteral("value"), value},
                                  {QStringLiteral("transitionTime"), position == 1.0 ? shape.transitionTimeAtTop : 0.0}});
    }
    return {{QStringLiteral("channel"), shape.channel},
            {QStringLiteral("controllerNumber"), shape.controllerNumber},
            {QStringLiteral("signalType"), shape.signalType},
            {QStringLiteral("containerType"), QStringLiteral("Linear")},
            {QStringLiteral("values"), values}};
}

QVariantMap wrapperDictionary(quint64 numericID, const QList<QVariantMap>& containers, qint64 broadcastPolicy)
{
    QVariantList rangeContainers;
    for (const QVariantMap& container : containers)
        rangeContainers.append(container);
    // Axis and control UUIDs are both derived from numericID, so two wrappers with one ID get
    // equal UUIDs.
    const QVariantMap axis{{QStringLiteral("UUID"), QStringLiteral("axis-%1").arg(numericID)},
                           {QStringLiteral("rangeContainers"), rangeContainers}};
    return {{QStringLiteral("numericID"), numericID},
            {QStringLiteral("UUID"), QStringLiteral("control-%1").arg(numericID)},
            {QStringLiteral("broadcastPolicy"), broadcastPolicy},
            {QStringLiteral("axisDataArray"), QVariantList{axis}}};
}

QByteArray configurationJSON(const QList<QVariantMap>& wrappers)
{
    QVariantList list;
    for (const QVariantMap& wrapper : wrappers)
        list.append(wrapper);
    return QJsonDocument(QJsonObject::fromVariantMap({{QStringLiteral("dataWrappers"), list}})).toJson(QJsonDocument::Compact);
}

QByteArray oneControlConfiguration(const ContainerShape& shape)
{
    return configurationJSON({wrapperDictionary(1, {containerDictionary(shape)})});
}

QByteArray rangePacket(const QList<std::pair<quint64, int>>& values)
{
    // Written here byte by byte, so the packets do not depend on the encoder's rounding.
    QByteArray packet;
    packet.append(char(1));
    // The count is kept to one byte, its low eight bits.
    packet.append(char(values.size()));
    // Each value is three bytes: ID bits 2 to 9, then position bit 8 in the top bit with ID bits 0
    // and 1 at the bottom, then position bits 0 to 7. For ID 5 and position 300 this gives 0x01,
    // 0x81, 0x2C.
    for (const auto& [numericID, wirePosition] : values) {
        packet.append(char((numericID >> 2) & 0xFF));
        packet.append(char(((wirePosition >> 8) & 1) << 7 | (numericID & 3)));
        packet.append(char(wirePosition & 0xFF));
    }
    return packet;
}

}  // namespace velmora::test
