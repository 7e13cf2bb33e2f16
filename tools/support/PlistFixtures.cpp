/*
 * Converts a QVariant tree into a libplist node tree by recursing through maps and lists, then
 * serializes that tree as XML or binary. Both public functions share written(), which differs only
 * in the writer and matching free function passed in. Each call builds a fresh node tree and frees
 * it before returning, so nothing is kept between calls.
 */
#include "PlistFixtures.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>

namespace velmora::test {
namespace {

// Offset subtracted from Unix milliseconds so that plist dates count from the property-list
// reference epoch instead of 1970.
constexpr qint64 kReferenceDateUnixMs = 978307200LL * 1000;

plist_t toNode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toNode(it.value()));
        return dict;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList())
            plist_array_append_item(array, toNode(item));
        return array;
    }
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Signed values pass through as unsigned, so a negative number arrives with its bits
        // reinterpreted (-1 becomes 18446744073709551615).
        return plist_new_uint(static_cast<std::uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<std::uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kReferenceDateUnixMs;
        // Rounds toward minus infinity so that the microsecond part below stays between 0 and
        // 999999: ms = -1500 gives seconds = -((1500 + 999) / 1000) = -2, then (-1500 + 2000) *
        // 1000 = 500000 microseconds.
        const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(static_cast<std::int32_t>(seconds), static_cast<std::int32_t>((ms - seconds * 1000) * 1000));
    }
    // Any other type, including QString, is written as its toString() text in UTF-8.
    default:
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

// The writer allocates the output buffer itself; the bytes are copied into the QByteArray before
// release frees that buffer, and only then is the node tree freed.
template <class Write, class Release>
QByteArray written(const QVariant& value, Write write, Release release)
{
    plist_t node = toNode(value);
    char* data = nullptr;
    std::uint32_t length = 0;
    write(node, &data, &length);
    QByteArray bytes(data, static_cast<qsizetype>(length));
    release(data);
    plist_free(node);
    return bytes;
}

}  // namespace

QByteArray plistXml(const QVariant& value)
{
    return written(value, plist_to_xml, plist_to_xml_free);
}

QByteArray plistBinary(const QVariant& value)
{
    return written(value, plist_to_bin, plist_to_bin_free);
}

}  // namespace velmora::test
