#pragma once
// One Bluetooth LE device found by a scan, as the window lists it. Built afresh for every request;
// the caller owns it.

#include "VelmoraCoreMacExport.h"

#include <QString>

#include <utility>

class VELMORA_EXPORT KTDiscoveredDeviceInfo {
public:
    KTDiscoveredDeviceInfo() = default;
    KTDiscoveredDeviceInfo(QString identifier, QString name, QString subtitle)
        : identifier_(std::move(identifier)), name_(std::move(name)), subtitle_(std::move(subtitle))
    {
    }

    // The text of the peripheral's identifier, the key of the scan's discoveries.
    const QString& identifier() const { return identifier_; }
    void setIdentifier(const QString& identifier) { identifier_ = identifier; }
    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    const QString& subtitle() const { return subtitle_; }
    void setSubtitle(const QString& subtitle) { subtitle_ = subtitle; }

private:
    QString identifier_;
    QString name_;
    QString subtitle_;
};
