#pragma once
// A client app's description as it sends it over USB (frame 100).

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmora::test {

// A client record as the app writes it ("type" "VXUSBClient"); apiVersion left out when absent.
QVariantMap usbClientRecord(const std::optional<QString>& apiVersion, const QString& uniqueIdentifier);
// The description frame's payload: an XML property list {"usbClient": record}.
QByteArray clientDescription(const QVariantMap& usbClient);

}  // namespace velmora::test
