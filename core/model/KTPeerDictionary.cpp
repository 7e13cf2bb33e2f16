/*
 * Turns loosely typed values from a peer's dictionary into checked numbers, booleans, text,
 * dictionaries and lists, and each reader gives nothing rather than a guessed value. The
 * whole-number readers first look at the variant's kind, so large integers and numeric text keep
 * every digit. Otherwise they fall back to the finite double from doubleValue, which is
 * range-checked before the cast. elementCount walks a nested tree with its own stack, so its call
 * depth does not grow with the nesting, and holdsTooManyElements turns that count into a refusal.
 * Refusals, oversized trees and parse failures each log through a separate static rate limiter.
 */
#include "KTPeerDictionary.h"

#include "KTLog.h"
#include "KTLogRateLimiter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariantHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace KTPeerDictionary {

namespace {

// An invalid variant and one holding nullptr both count as null, and presentValue treats either as
// an absent key.
bool isNull(const QVariant& value)
{
    return !value.isValid() || value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

// The number a variant carries, or a numeric text; nothing for any other kind.
std::optional<double> rawNumber(const QVariant& value)
{
    // Bool is read as a number (true is 1, false is 0). Text is trimmed first, so " 2.5 " reads as
    // 2.5. Any other kind, such as a list, gives nothing.
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Bool:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return parsed;
    }
    default:
        return std::nullopt;
    }
}

// 2^63 and 2^64 are exact in a double, so comparing against them bounds the casts below: a value
// equal to either would not fit the target integer.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

}  // namespace

std::optional<double> doubleValue(const QVariant& value)
{
    const auto number = rawNumber(value);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

std::optional<quint64> unsignedValue(const QVariant& value)
{
    // Whole numbers above 2^53 would lose their low bits on the way through a double.
    switch (value.metaType().id()) {
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
        return value.toULongLong();
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Int: {
        const qint64 whole = value.toLongLong();
        if (whole < 0)
            return std::nullopt;
        return static_cast<quint64>(whole);
    }
    // Numeric text is first tried as a whole number. "2.7" or "1e3" fails here and goes on to the
    // double path, which gives 2 and 1000.
    case QMetaType::QString: {
        bool ok = false;
        const quint64 whole = value.toString().trimmed().toULongLong(&ok);
        if (ok)
            return whole;
        break;
    }
    default:
        break;
    }
    // Every other kind, Bool and Double included, goes through doubleValue. The upper test uses >=
    // because 2^64 itself would overflow the cast. For example, 3.9 gives 3 and 1e20 gives
    // nothing.
    const auto number = doubleValue(value);
    if (!number || *number < 0.0 || *number >= kTwoTo64)
        return std::nullopt;
    return static_cast<quint64>(*number);
}

std::optional<quint64> strictUnsignedValue(const QVariant& value, quint64 maximum)
{
    // Only integer kinds and whole doubles pass this gate; text, Bool and every other kind are
    // refused before any conversion is tried.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        // JSON may carry a whole number as a double; a fraction stands for no number at all.
        const double number = value.toDouble();
        if (!std::isfinite(number) || number != std::floor(number))
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    // The sign check is left to unsignedValue. For example, -2.0 passes the whole-number test
    // above but is refused there as negative, and 5 with maximum 4 is refused here.
    const auto whole = unsignedValue(value);
    if (!whole || *whole > maximum)
        return std::nullopt;
    return whole;
}

std::optional<qint64> integerValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Int:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt: {
        const quint64 whole = value.toULongLong();
        if (whole > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(whole);
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 whole = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return whole;
        break;
    }
    default:
        break;
    }
    // The bounds form the half-open range [-2^63, 2^63), since -2^63 fits qint64 and 2^63 does
    // not. -1.5 gives -1 because the cast cuts toward zero.
    const auto number = doubleValue(value);
    if (!number || *number < -kTwoTo63 || *number >= kTwoTo63)
        return std::nullopt;
    return static_cast<qint64>(*number);
}

std::optional<bool> boolValue(const QVariant& value)
{
    // Only these four words are recognised, in any case and with surrounding spaces. Other text
    // falls through to the numeric reading, so "0" is false and "maybe" gives nothing.
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no"))
            return false;
    }
    const auto number = doubleValue(value);
    if (!number)
        return std::nullopt;
    return *number != 0.0;
}

std::optional<QString> textValue(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QVariantMap> dictionaryValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QVariantMap)
        return value.toMap();
    // A hash is copied into a map, so its entries come back ordered by key.
    if (value.metaType().id() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto entry = hash.cbegin(); entry != hash.cend(); ++entry)
            map.insert(entry.key(), entry.value());
        return map;
    }
    return std::nullopt;
}

std::optional<QVariantList> listValue(const QVariant& value)
{
    const int type = value.metaType().id();
    if (type != QMetaType::QVariantList && type != QMetaType::QStringList)
        return std::nullopt;
    return value.toList();
}

void reportRefused(const QString& key, const QVariant& value)
{
    // One limiter serves every refused value across all keys, separate from the limiters of the
    // other reports.
    static KTLogRateLimiter limiter;
    quint64 held = 0;
    if (!limiter.allow(&held))
        return;
    qCWarning(lcModel).noquote() << "refused a value of kind" << value.metaType().name() << "for"
                                 << key << "from a peer; the default applies"
                                 << (held ? QStringLiteral("(%1 more not logged)").arg(held) : QString());
}

// The root itself is not counted, nor is a list under a key. For {"a": [1, {"b": 2}], "c": {}} the
// count is 3: the two list elements and the dictionary under c.
std::size_t elementCount(const QVariant& root, std::size_t limit)
{
    // The tree is only read while it is walked, so pointers into it stay valid.
    std::vector<const QVariant*> pending{&root};
    std::size_t count = 0;
    // A list entry is counted as such; a dictionary under a key counts itself.
    const auto visit = [&](const QVariant& value, bool isListEntry) {
        count += isListEntry ? 1 : 0;
        switch (value.metaType().id()) {
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            count += isListEntry ? 0 : 1;
            pending.push_back(&value);
            break;
        case QMetaType::QVariantList:
            pending.push_back(&value);
            break;
        case QMetaType::QStringList:
            // A string list is not pushed; its strings are added to the count directly.
            count += static_cast<const QStringList*>(value.constData())->size();
            break;
        default:
            break;
        }
    };
    // Only list walks stop part-way. A map's entries are all visited before the limit is checked
    // again, so count may pass limit + 1 and is capped on return.
    while (!pending.empty() && count <= limit) {
        const QVariant& value = *pending.back();
        pending.pop_back();
        switch (value.metaType().id()) {
        case QMetaType::QVariantMap:
            // constData() reads the stored container in place, so the pointers pushed for its
            // entries point into the tree itself.
            for (const QVariant& entry : *static_cast<const QVariantMap*>(value.constData()))
                visit(entry, false);
            break;
        case QMetaType::QVariantHash:
            for (const QVariant& entry : *static_cast<const QVariantHash*>(value.constData()))
                visit(entry, false);
            break;
        case QMetaType::QVariantList:
            for (const QVariant& entry : *static_cast<const QVariantList*>(value.constData())) {
                visit(entry, true);
                if (count > limit)
                    break;
            }
            break;
        default:
            break;
        }
    }
    return std::min(count, limit + 1);
}

bool holdsTooManyElements(const QVariant& value, std::size_t limit, const char* what)
{
    if (elementCount(value, limit) <= limit)
        return false;
    static KTLogRateLimiter limiter;
    quint64 held = 0;
    if (limiter.allow(&held)) {
        qCWarning(lcModel).noquote() << "refused a" << what << "from a peer holding more than" << limit
                                     << "entries; what was held stays"
                                     << (held ? QStringLiteral("(%1 more not logged)").arg(held) : QString());
    }
    return true;
}

std::optional<QVariantMap> dictionaryFromJSON(const QByteArray& json, const char* what, QString* reason)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // An array or scalar at the top level parses without error but is still refused, with its own
    // reason.
    if (error.error == QJsonParseError::NoError && document.isObject())
        return document.object().toVariantMap();
    const QString why = error.error != QJsonParseError::NoError
                            ? QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset)
                            : QStringLiteral("its top level is not an object");
    // reason is written only on failure; on success it keeps whatever the caller passed in.
    if (reason)
        *reason = why;
    static KTLogRateLimiter limiter;
    quint64 held = 0;
    if (limiter.allow(&held)) {
        qCWarning(lcModel).noquote() << "dropped a" << what << "of" << json.size() << "bytes from a peer:" << why
                                     << (held ? QStringLiteral("(%1 more not logged)").arg(held) : QString());
    }
    return std::nullopt;
}

std::optional<QVariant> presentValue(const QVariantMap& dictionary, const QString& key)
{
    const auto it = dictionary.constFind(key);
    // A key holding a null reads the same as a missing key, so valueForKey writes no refusal line
    // for it.
    if (it == dictionary.constEnd() || isNull(*it))
        return std::nullopt;
    return *it;
}

}  // namespace KTPeerDictionary
