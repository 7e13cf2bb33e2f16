#pragma once
// A failure reported by the Bluetooth LE layer: where it came from, a number within that source, and
// a readable text (the "%@ %ld · %@" of a connection failure is made of exactly these three).

#include "VelmoraCoreMacExport.h"

#include <QString>

struct VELMORA_EXPORT KTBluetoothError {
    QString domain;
    long code = 0;
    QString localizedDescription;
};
