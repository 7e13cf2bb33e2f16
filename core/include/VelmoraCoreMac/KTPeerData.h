#pragma once
// A network MIDI session as a MIDI entity's properties describe it: its advertised name and the
// peers taking part. Read from the properties under "apple.midirtp.session"; every value is checked
// for its kind, and one of the wrong kind reads as absent.

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

struct KTMIDIPeer {
    std::optional<QString> name;
    std::optional<QString> address;

    friend bool operator==(const KTMIDIPeer&, const KTMIDIPeer&) = default;
};

struct KTPeerData {
    // The session's "dns-sd-name".
    std::optional<QString> name;
    QList<KTMIDIPeer> peers;

    // The session of an entity with these properties; nothing when they hold none.
    static std::optional<KTPeerData> fromEntityProperties(const QVariantMap& properties);

    friend bool operator==(const KTPeerData&, const KTPeerData&) = default;
};
