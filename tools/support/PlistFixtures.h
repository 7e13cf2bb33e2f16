#pragma once
// Property lists written the way peers and usbmuxd write them, from Qt values (QVariantMap,
// QVariantList, QString, integers, double, bool, QByteArray, QDateTime).

#include <QByteArray>
#include <QVariant>

namespace velmora::test {

QByteArray plistXml(const QVariant& value);
QByteArray plistBinary(const QVariant& value);

}  // namespace velmora::test
