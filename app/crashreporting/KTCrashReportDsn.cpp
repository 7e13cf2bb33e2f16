#include "KTCrashReportDsn.h"

#include <QHostAddress>

namespace {

bool isThisMachine(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    // A name that is not an IP literal makes a null address, so "localhost" is the only name that
    // passes.
    return !address.isNull() && address.isLoopback();
}

bool isNumber(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // Only ASCII digits count; a sign or any other numeral refuses the text.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

std::optional<KTCrashReportDsn> refuse(QString* why, const char* reason)
{
    if (why)
        *why = QString::fromLatin1(reason);
    return std::nullopt;
}

}  // namespace

std::optional<KTCrashReportDsn> KTCrashReportDsn::parse(const QString& text, QString* why)
{
    // StrictMode refuses characters not allowed in a URL instead of repairing them.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return refuse(why, "not a URL with a host");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return refuse(why, "scheme is neither https nor http");
    if (scheme == QLatin1String("http") && !isThisMachine(url.host()))
        return refuse(why, "plain http is accepted only for this machine");
    // The user name holds the key; any password is ignored.
    if (url.userName().isEmpty())
        return refuse(why, "no public key");
    if (url.hasQuery() || url.hasFragment())
        return refuse(why, "unexpected query or fragment");

    QString path = url.path();
    // Trailing slashes are stripped so that ".../42/" still yields project "42".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString project = path.mid(slash + 1);
    // For example, a path "/a/42" gives project "42" with prefix "/a", while an empty path gives
    // slash < 0 and is refused.
    if (slash < 0 || !isNumber(project))
        return refuse(why, "the path does not end in a numeric project");

    KTCrashReportDsn dsn;
    dsn.publicKey_ = url.userName();
    dsn.projectID_ = project;
    QUrl endpoint;
    endpoint.setScheme(scheme);
    endpoint.setHost(url.host());
    // url.port() is -1 when no port is given, which keeps the scheme's default port.
    endpoint.setPort(url.port());
    // The endpoint gets no user name, so the key never appears in the URL.
    endpoint.setPath(path.left(slash) + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    dsn.envelopeURL_ = endpoint;
    return dsn;
}
