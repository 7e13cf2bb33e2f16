/*
 * Turns a libplist tree into Qt values by recursive conversion, copying every string and byte
 * buffer out, so the tree can be freed when parse() returns. Any node that fails, whether an
 * unknown type or too deep, makes the whole parse fail.
 */
#include "KTPropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateUnixSeconds = 978307200;

// Lets unique_ptr free the whole parsed tree with libplist's own function.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// Takes ownership of a malloc'd UTF-8 string from libplist, freeing it after the copy; null gives
// an empty QString.
QString takeString(char* text)
{
    if (!text)
        return {};
    QString value = QString::fromUtf8(text);
    std::free(text);
    return value;
}

std::optional<QVariant> convert(plist_t node, int depth)
{
    // The root is depth 0, so up to kMaxDepth + 1 levels are accepted.
    if (depth > KTPropertyList::kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        // libplist keeps negative integers in two's complement.
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Reinterpreting the bits restores the sign: a stored 0xFFFFFFFFFFFFFFFF reads back as -1.
        return QVariant(static_cast<qlonglong>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        return QVariant(takeString(text));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // A null buffer yields an empty array whatever length reports.
        QByteArray value(bytes, static_cast<qsizetype>(bytes ? length : 0));
        std::free(bytes);
        return QVariant(value);
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // The constant is qint64, so the sum cannot overflow 32 bits; seconds 0 and microseconds
        // 500000 give 978307200000 + 500 ms.
        const qint64 ms = (kReferenceDateUnixSeconds + seconds) * 1000 + microseconds / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    case PLIST_UID: {
        std::uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return QVariant(static_cast<qulonglong>(value));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const std::uint32_t count = plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(count));
        for (std::uint32_t i = 0; i < count; ++i) {
            auto item = convert(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            list.append(std::move(*item));
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        // No iterator is treated as an empty dictionary.
        if (!iter)
            return QVariant(map);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            // A null value marks the end; the key from that last call is freed here.
            if (!value) {
                std::free(key);
                break;
            }
            const QString name = takeString(key);
            auto item = convert(value, depth + 1);
            if (!item) {
                // The iterator must be freed on this early return too.
                std::free(iter);
                return std::nullopt;
            }
            map.insert(name, std::move(*item));
        }
        std::free(iter);
        return QVariant(map);
    }
    case PLIST_KEY:
    case PLIST_NONE:
        break;
    }
    return std::nullopt;
}

}  // namespace

namespace KTPropertyList {

std::optional<QVariant> parse(std::span<const std::uint8_t> data)
{
    // plist_from_memory takes a 32-bit length, so larger input is refused rather than truncated.
    if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &root);
    if (!root)
        return std::nullopt;
    std::unique_ptr<void, PlistDeleter> owner(root);
    return convert(root, 0);
}

}  // namespace KTPropertyList
