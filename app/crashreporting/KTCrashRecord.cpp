/*
 * Reads back the crash record text the fatal-signal handler wrote: a fixed first line, then "key
 * value" lines. parse checks the size and the first line, then splits each later line at its first
 * space. A malformed signal, time or frame line refuses the whole record, and so does a record
 * without both signal and time. A map line that does not read is only dropped. signalName and
 * symbolicFrames work on a parsed record: symbolicFrames looks each frame up in the mappings to
 * give a module file name and an offset into that file.
 */
#include "KTCrashRecord.h"

#include <QFileInfo>

#include <csignal>

namespace {

constexpr QByteArrayView kFirstLine = "velmora-crash-record 1";

std::optional<std::uint64_t> hexNumber(QByteArrayView text)
{
    // Frame values carry a "0x" prefix and maps fields do not, so both forms are accepted and only
    // the digits are handed on.
    if (text.startsWith("0x"))
        text = text.sliced(2);
    bool ok = false;
    const std::uint64_t value = text.toULongLong(&ok, 16);
    // ok is false on empty text, a non-hex character or a value past 64 bits, which gives nullopt.
    return ok ? std::optional(value) : std::nullopt;
}

// "start-end perms offset dev inode [path]"; the path may hold spaces.
std::optional<KTCrashRecord::Mapping> mapping(QByteArrayView line)
{
    // simplified collapses the runs of spaces that pad the maps columns, so each column becomes
    // one field. Fields past the fifth are joined back with single spaces to rebuild a path that
    // holds spaces. For example, "7f00-7f80 r-xp 00001000 08:01 1234 /lib/a.so" gives six fields.
    const QList<QByteArray> fields = line.toByteArray().simplified().split(' ');
    if (fields.size() < 5)
        return std::nullopt;
    const qsizetype dash = fields[0].indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const auto start = hexNumber(QByteArrayView(fields[0]).first(dash));
    const auto end = hexNumber(QByteArrayView(fields[0]).sliced(dash + 1));
    const auto offset = hexNumber(fields[2]);
    // An empty or inverted range could never hold a frame.
    if (!start || !end || !offset || *end <= *start)
        return std::nullopt;
    KTCrashRecord::Mapping result{*start, *end, *offset, {}};
    // With exactly five fields the mapping has no path; symbolicFrames then shows it as
    // "[anonymous]".
    if (fields.size() > 5)
        result.path = QString::fromUtf8(fields.mid(5).join(' '));
    return result;
}

}  // namespace

std::optional<KTCrashRecord> KTCrashRecord::parse(QByteArrayView text)
{
    // The size is checked before the text is copied and split.
    if (text.size() > kMaxSize)
        return std::nullopt;
    const QList<QByteArray> lines = text.toByteArray().split('\n');
    // The match is exact, so a trailing space or '\r' on the first line refuses the record. The
    // empty piece after the final '\n' is skipped by the loop.
    if (lines.isEmpty() || lines.first() != kFirstLine)
        return std::nullopt;

    KTCrashRecord record;
    bool haveSignal = false;
    bool haveTime = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue;
        const qsizetype space = line.indexOf(' ');
        // A line with no space, or one starting with a space (an empty key), refuses the record.
        // The value is everything after the first space and may itself hold spaces.
        if (space <= 0)
            return std::nullopt;
        const QByteArrayView key = QByteArrayView(line).first(space);
        const QByteArrayView value = QByteArrayView(line).sliced(space + 1);
        bool ok = false;
        if (key == "signal") {
            // When a key repeats, the later line's value overwrites the earlier one.
            record.signal = value.toInt(&ok);
            if (!ok || record.signal <= 0)
                return std::nullopt;
            haveSignal = true;
        } else if (key == "time") {
            const qint64 seconds = value.toLongLong(&ok);
            if (!ok || seconds < 0)
                return std::nullopt;
            // The value holds seconds since the epoch, taken from the realtime clock when the
            // crash happened.
            record.time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
            haveTime = true;
        } else if (key == "release") {
            record.release = QString::fromUtf8(value);
        } else if (key == "frame") {
            const auto address = hexNumber(value);
            if (!address)
                return std::nullopt;
            // Frames keep their file order, innermost first.
            record.frames.append(*address);
        } else if (key == "map") {
            // A line the handler cut short is skipped; the frames it held stay bare addresses.
            if (const auto parsed = mapping(value))
                record.mappings.append(*parsed);
        }
        // Unknown entries are left for a later version of the record to mean something.
    }
    // Release, frames and maps are optional, so a record with no frames still parses.
    if (!haveSignal || !haveTime)
        return std::nullopt;
    return record;
}

QString KTCrashRecord::signalName() const
{
    switch (signal) {
    case SIGSEGV: return QStringLiteral("SIGSEGV");
    case SIGBUS: return QStringLiteral("SIGBUS");
    case SIGILL: return QStringLiteral("SIGILL");
    case SIGFPE: return QStringLiteral("SIGFPE");
    case SIGABRT: return QStringLiteral("SIGABRT");
    case SIGTRAP: return QStringLiteral("SIGTRAP");
    // Any other number shows as, for example, "signal 99".
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

QStringList KTCrashRecord::symbolicFrames() const
{
    QStringList result;
    result.reserve(frames.size());
    for (const std::uint64_t address : frames) {
        QString text = QStringLiteral("0x") + QString::number(address, 16);
        // Mappings are searched in file order, and the first one whose half-open range holds the
        // address wins.
        for (const Mapping& map : mappings) {
            if (address >= map.start && address < map.end) {
                const QString module = map.path.isEmpty() ? QStringLiteral("[anonymous]") : QFileInfo(map.path).fileName();
                // Worked example: a mapping start of 0x7f0000, a fileOffset of 0x1000 and an
                // address of 0x7f0234 give 0x234 + 0x1000, so the text is "a.so+0x1234".
                text = module + QStringLiteral("+0x") + QString::number(address - map.start + map.fileOffset, 16);
                break;
            }
        }
        result.append(text);
    }
    return result;
}
