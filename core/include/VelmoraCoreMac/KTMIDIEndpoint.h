#pragma once
// What the MIDI port layer lists of the system: endpoints (the sources other programs read from and
// the destinations they write to), the criteria a connection picks endpoints by, and the devices
// and entities of the MIDI system.

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

struct KTMIDIEndpoint {
    // The port's own name ("Velmora Rezerud Output").
    QString name;
    // The name the system shows, with its owner ("Velmora Rezerud:Velmora Rezerud Output").
    QString displayName;
    // Stays the same while the endpoint lives and, for a port of another program, across restarts of
    // that program (see the backend).
    std::int32_t uniqueID = 0;

    friend bool operator==(const KTMIDIEndpoint&, const KTMIDIEndpoint&) = default;
};

// Which endpoints a connection reaches: those with a unique ID, or those with a name.
class KTMIDIEndpointCriteria {
public:
    static KTMIDIEndpointCriteria uniqueID(std::int32_t id) { return KTMIDIEndpointCriteria(id, QString(), true); }
    static KTMIDIEndpointCriteria name(const QString& name) { return KTMIDIEndpointCriteria(0, name, false); }

    bool matches(const KTMIDIEndpoint& endpoint) const
    {
        return byUniqueID_ ? endpoint.uniqueID == uniqueID_ : endpoint.name == name_;
    }
    // The criteria as text: [uniqueID 1234] or [name "Session 1"].
    QString description() const
    {
        return byUniqueID_ ? QStringLiteral("[uniqueID %1]").arg(uniqueID_)
                           : QStringLiteral("[name \"%1\"]").arg(name_);
    }

    friend bool operator==(const KTMIDIEndpointCriteria&, const KTMIDIEndpointCriteria&) = default;

private:
    KTMIDIEndpointCriteria(std::int32_t id, const QString& name, bool byUniqueID)
        : uniqueID_(id), name_(name), byUniqueID_(byUniqueID)
    {
    }

    std::int32_t uniqueID_;
    QString name_;
    bool byUniqueID_;
};

// A group of endpoints of one device (a device's port pair, a network session).
struct KTMIDIEntity {
    QString name;
    QString displayName;
    std::int32_t uniqueID = 0;
    // The reference to ask the layer for the entity's properties with.
    std::int64_t objectRef = 0;
};

struct KTMIDIDevice {
    QString name;
    QList<KTMIDIEntity> entities;
};
