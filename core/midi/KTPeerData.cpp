/*
 * Builds peer data from an entity's property map. A missing or non-dictionary session gives no
 * result at all. A session gives its DNS-SD name and, only when its peers value is a list of
 * dictionaries, one entry per peer with its name and address.
 */
#include "KTPeerData.h"

namespace {

std::optional<QString> textValue(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    // Only a real string counts: a number or a missing key gives nullopt rather than converted
    // text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool isDictionary(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

}  // namespace

std::optional<KTPeerData> KTPeerData::fromEntityProperties(const QVariantMap& properties)
{
    const QVariant session = properties.value(QStringLiteral("apple.midirtp.session"));
    if (!isDictionary(session))
        return std::nullopt;
    const QVariantMap sessionMap = session.toMap();

    KTPeerData data;
    data.name = textValue(sessionMap, QStringLiteral("dns-sd-name"));
    const QVariant peers = sessionMap.value(QStringLiteral("peers"));
    // A missing or non-list peers value still returns the session name, with an empty peer list.
    if (peers.typeId() != QMetaType::QVariantList)
        return data;
    const QVariantList list = peers.toList();
    // The list counts only when every element is a dictionary.
    if (!std::all_of(list.cbegin(), list.cend(), isDictionary))
        return data;
    for (const QVariant& element : list) {
        const QVariantMap peer = element.toMap();
        data.peers.append({textValue(peer, QStringLiteral("name")), textValue(peer, QStringLiteral("address"))});
    }
    return data;
}
