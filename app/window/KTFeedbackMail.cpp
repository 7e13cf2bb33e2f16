#include "KTFeedbackMail.h"

#include <QFile>
#include <QStringDecoder>

namespace {

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

QByteArray encoded(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    // Everything but the unreserved characters, so '&', '=', '+', '#' and '%' in the text stay text.
    return QUrl::toPercentEncoding(text);
}

}  // namespace

namespace KTFeedbackMail {

QString bodyText(const std::optional<QString>& version, const std::optional<QString>& build,
                 const std::optional<QString>& systemVersion)
{
    return QStringLiteral("Velmora Rezerud Version %1 build %2\nOS Version %3")
        .arg(version.value_or(QString()), build.value_or(QString()), systemVersion.value_or(QString()));
}

std::optional<QString> logTail(const QString& path, qsizetype maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    const bool cut = size > maxBytes;
    // Only the tail is read: the file may be large, and the window must not wait on it.
    if (cut && !file.seek(size - maxBytes))
        return std::nullopt;
    QByteArray bytes = file.read(maxBytes);
    if (cut) {
        // Start at a whole character: a UTF-8 sequence has at most three continuation bytes.
        qsizetype skip = 0;
        while (skip < 3 && skip < bytes.size() && isContinuationByte(bytes.at(skip)))
            ++skip;
        bytes.remove(0, skip);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return cut ? QString::fromUtf8(kCutMarker) + text : text;
}

QString bodyWithLog(const QString& body, const std::optional<QString>& log)
{
    if (!log)
        return body;
    return body + QStringLiteral("\n\n-----\n") + *log;
}

QUrl mailURL(const QString& address, const QString& subject, const QString& body)
{
    const QByteArray text = "mailto:" + QUrl::toPercentEncoding(address, "@") + "?SUBJECT=" + encoded(subject) +
                            "&BODY=" + encoded(body);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

}  // namespace KTFeedbackMail
