/*
 * Reports "VXUSBClient" as this client's kind through the kindName() override.
 */
#include "VXUSBClient.h"

QString VXUSBClient::kindName() const
{
    return QStringLiteral("VXUSBClient");
}
