#include "KTAdditions.h"

#include "VelmoraCoreMacBuildInfo.h"

#include <QFile>

#include <sys/utsname.h>

namespace KTAdditions {

namespace {

std::optional<QString> nonEmpty(const char* text)
{
    const QString value = QString::fromUtf8(text);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// A value of the os-release format: shell-style, optionally in single or double quotes, with
// backslash escapes inside double quotes.
QString unquotedOsReleaseValue(QStringView raw)
{
    if (raw.size() >= 2 && raw.front() == u'\'' && raw.back() == u'\'')
        return raw.sliced(1, raw.size() - 2).toString();
    if (raw.size() >= 2 && raw.front() == u'"' && raw.back() == u'"') {
        QString value;
        const QStringView inner = raw.sliced(1, raw.size() - 2);
        for (qsizetype index = 0; index < inner.size(); ++index) {
            if (inner.at(index) == u'\\' && index + 1 < inner.size())
                ++index;
            value.append(inner.at(index));
        }
        return value;
    }
    return raw.toString();
}

}  // namespace

std::optional<QString> versionNumber()
{
    return nonEmpty(VELMORA_PROJECT_VERSION);
}

std::optional<QString> buildNumber()
{
    return nonEmpty(VELMORA_BUILD_NUMBER);
}

std::optional<QString> systemVersion()
{
    // The system's own file, else the vendor's (os-release(5)).
    const std::optional<QString> distribution =
        prettyNameFromOsRelease({QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")});
    utsname system{};
    if (::uname(&system) != 0)
        return distribution;
    const QString kernel = QString::fromLocal8Bit(system.sysname) + QLatin1Char(' ') + QString::fromLocal8Bit(system.release);
    return distribution ? *distribution + QStringLiteral(", ") + kernel : kernel;
}

std::optional<QString> prettyNameFromOsRelease(const QStringList& paths)
{
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // os-release is a handful of short lines; a bound keeps a strange file from costing much.
        constexpr qint64 kMaxOsReleaseSize = 64 * 1024;
        const QString content = QString::fromUtf8(file.read(kMaxOsReleaseSize));
        const QLatin1StringView key("PRETTY_NAME=");
        for (QStringView line : QStringView(content).split(u'\n')) {
            line = line.trimmed();
            if (!line.startsWith(key))
                continue;
            QString name = unquotedOsReleaseValue(line.sliced(key.size()));
            if (name.isEmpty())
                return std::nullopt;
            return name;
        }
        // The first file found is the one that holds: a later one describes the vendor's tree,
        // which the first overrides.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace KTAdditions
