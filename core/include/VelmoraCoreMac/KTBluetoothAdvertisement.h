#pragma once
// What a peripheral advertised when a scan reported it.

#include "VelmoraCoreMacExport.h"

#include <QList>
#include <QString>
#include <QUuid>

struct VELMORA_EXPORT KTBluetoothAdvertisement {
    // The advertised local name; empty when the peripheral sent none.
    QString localName;
    QList<QUuid> serviceUuids;
};
