/*
 * Builds a client record with fixed field values plus the caller's identifier, and wraps a record
 * as an XML property list under the single key "usbClient".
 */
#include "UsbClientFixtures.h"

#include "PlistFixtures.h"

namespace velmora::test {

QVariantMap usbClientRecord(const std::optional<QString>& apiVersion, const QString& uniqueIdentifier)
{
    QVariantMap record{
        {QStringLiteral("type"), QStringLiteral("VXUSBClient")},
        {QStringLiteral("productID"), QStringLiteral("com.velmoraapps.zuzezi")},
        {QStringLiteral("version"), QStringLiteral("3.2")},
        {QStringLiteral("osVersion"), QStringLiteral("17.4")},
        {QStringLiteral("connectionName"), QStringLiteral("Stage iPad")},
        {QStringLiteral("uniqueIdentifier"), uniqueIdentifier},
    };
    // An empty optional leaves the key out entirely, so tests can send records with no apiVersion.
    if (apiVersion)
        record.insert(QStringLiteral("apiVersion"), *apiVersion);
    return record;
}

QByteArray clientDescription(const QVariantMap& usbClient)
{
    return plistXml(QVariantMap{{QStringLiteral("usbClient"), usbClient}});
}

}  // namespace velmora::test
