#include "KTPropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kPlistReferenceDateUnixSeconds = 978307200;

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

std::uint64_t readBigEndian(const std::uint8_t* bytes, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Every value of an XML list needs at least one tag, and nesting needs one per level: bounding the
// tags bounds both, whatever the parser makes of comments and the like. A zero byte has no place in
// an XML document, and inside a key the parser would end the process over it (see BinaryShape).
bool xmlShapeIsSafe(std::span<const std::uint8_t> data)
{
    const auto tags = static_cast<std::size_t>(std::count(data.begin(), data.end(), std::uint8_t{'<'}));
    return tags <= 2 * KTPropertyList::kMaxValues && std::find(data.begin(), data.end(), std::uint8_t{0}) == data.end();
}

// Walks the object graph of a binary list ("bplist00": objects, a table of their offsets and a
// 32-byte trailer) without recursion, counting values the way the parser would expand them
// (a shared object once per reference). Cycles, references out of range and anything over the
// limits are refused, and so is a UTF-16 text holding U+0000: the parser keeps it, and reading it
// back as a key or a string then fails an assertion inside the parser's library that aborts the
// process. (An ASCII text is cut at its first zero byte by the parser and does no harm.)
class BinaryShape {
public:
    explicit BinaryShape(std::span<const std::uint8_t> data) : data_(data) {}

    bool isSafe()
    {
        constexpr std::size_t kHeader = 8;
        constexpr std::size_t kTrailer = 32;
        if (data_.size() < kHeader + kTrailer)
            return false;
        const std::uint8_t* trailer = data_.data() + data_.size() - kTrailer;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        const std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
        const std::uint64_t root = readBigEndian(trailer + 16, 8);
        const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return false;
        if (objectCount == 0 || objectCount > KTPropertyList::kMaxValues || root >= objectCount)
            return false;
        objectsEnd_ = data_.size() - kTrailer;
        if (tableOffset < kHeader || tableOffset > objectsEnd_ || (objectsEnd_ - tableOffset) / offsetSize_ < objectCount)
            return false;
        objectsEnd_ = static_cast<std::size_t>(tableOffset);
        offsets_.resize(static_cast<std::size_t>(objectCount));
        for (std::size_t i = 0; i < offsets_.size(); ++i) {
            const std::uint64_t offset = readBigEndian(data_.data() + tableOffset + i * offsetSize_, offsetSize_);
            if (offset < kHeader || offset >= objectsEnd_)
                return false;
            offsets_[i] = static_cast<std::size_t>(offset);
        }
        return walk(static_cast<std::size_t>(root));
    }

private:
    enum class State : std::uint8_t { New, Open, Done };
    struct Frame {
        std::size_t object;
        std::vector<std::size_t> children;
        std::size_t next = 0;
        std::size_t values = 1;
        int depth = 0;
    };

    // The objects a container refers to; false when it cannot be read or is refused.
    bool childrenOf(std::size_t object, std::vector<std::size_t>& children) const
    {
        children.clear();
        std::size_t position = offsets_[object];
        const std::uint8_t marker = data_[position++];
        const std::uint8_t kind = marker >> 4;
        if (kind != 0x6 && kind != 0xA && kind != 0xC && kind != 0xD)
            return true;
        std::uint64_t count = marker & 0x0F;
        if (count == 0x0F) {
            if (position >= objectsEnd_ || (data_[position] >> 4) != 0x1)
                return false;
            const std::size_t size = std::size_t{1} << (data_[position] & 0x0F);
            ++position;
            if (size > 8 || objectsEnd_ - position < size)
                return false;
            count = readBigEndian(data_.data() + position, size);
            position += size;
        }
        if (kind == 0x6)
            return utf16TextIsSafe(position, count);
        const std::uint64_t references = kind == 0xD ? count * 2 : count;
        if (count > objectsEnd_ || (objectsEnd_ - position) / refSize_ < references)
            return false;
        children.reserve(static_cast<std::size_t>(references));
        for (std::uint64_t i = 0; i < references; ++i) {
            const std::uint64_t child = readBigEndian(data_.data() + position + i * refSize_, refSize_);
            if (child >= offsets_.size())
                return false;
            children.push_back(static_cast<std::size_t>(child));
        }
        return true;
    }

    // count UTF-16 units from position: within the objects, and none of them U+0000.
    bool utf16TextIsSafe(std::size_t position, std::uint64_t count) const
    {
        if (count > (objectsEnd_ - position) / 2)
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (data_[position + 2 * i] == 0 && data_[position + 2 * i + 1] == 0)
                return false;
        }
        return true;
    }

    bool walk(std::size_t root)
    {
        std::vector<State> states(offsets_.size(), State::New);
        std::vector<std::size_t> values(offsets_.size(), 0);
        std::vector<int> depths(offsets_.size(), 0);
        std::vector<Frame> stack;
        const auto open = [&](std::size_t object) {
            Frame frame{object, {}};
            if (!childrenOf(object, frame.children))
                return false;
            states[object] = State::Open;
            stack.push_back(std::move(frame));
            return stack.size() <= static_cast<std::size_t>(KTPropertyList::kMaxDepth);
        };
        if (!open(root))
            return false;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.children.size()) {
                const std::size_t child = frame.children[frame.next++];
                if (states[child] == State::Open)
                    return false;
                if (states[child] == State::New) {
                    if (!open(child))
                        return false;
                    continue;
                }
                frame.values += values[child];
                frame.depth = std::max(frame.depth, depths[child] + 1);
                if (frame.values > KTPropertyList::kMaxValues)
                    return false;
                continue;
            }
            const Frame done = std::move(frame);
            stack.pop_back();
            states[done.object] = State::Done;
            values[done.object] = done.values;
            depths[done.object] = done.depth;
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.values += done.values;
                parent.depth = std::max(parent.depth, done.depth + 1);
                if (parent.values > KTPropertyList::kMaxValues)
                    return false;
            }
        }
        return depths[root] < KTPropertyList::kMaxDepth;
    }

    std::span<const std::uint8_t> data_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::size_t objectsEnd_ = 0;
    std::vector<std::size_t> offsets_;
};

bool shapeIsSafe(std::span<const std::uint8_t> data)
{
    constexpr char kBinaryMagic[] = "bplist";
    if (data.size() >= 6 && std::memcmp(data.data(), kBinaryMagic, 6) == 0)
        return BinaryShape(data).isSafe();
    return xmlShapeIsSafe(data);
}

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
        return QVariant(static_cast<qlonglong>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        // By pointer and length: the copying getter asserts that the text holds no zero byte.
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return QVariant(QString::fromUtf8(text, text ? static_cast<qsizetype>(length) : 0));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray value(bytes, static_cast<qsizetype>(bytes ? length : 0));
        std::free(bytes);
        return QVariant(value);
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        const qint64 ms = (kPlistReferenceDateUnixSeconds + seconds) * 1000 + microseconds / 1000;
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
        if (!iter)
            return QVariant(map);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            const QString name = takeString(key);
            auto item = convert(value, depth + 1);
            if (!item) {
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
    if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max() || !shapeIsSafe(data))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &root);
    if (!root)
        return std::nullopt;
    std::unique_ptr<void, PlistDeleter> owner(root);
    return convert(root, 1);
}

}  // namespace KTPropertyList
