/*
 * Builds one request body from one event as three compact JSON lines, each ending in '\n'. The
 * first is an envelope header with the event identifier and the send time, the second an item
 * header naming the type, and the third the event object from eventJson.
 */
#include "KTCrashReportEnvelope.h"

#include <QJsonDocument>

namespace KTCrashReportEnvelope {

QString idText(const QUuid& id)
{
    // Id128 writes the digits with no braces or hyphens.
    return id.toString(QUuid::Id128);
}

QString timestampText(const QDateTime& time)
{
    // Converting to UTC makes the ISO text end in "Z" whatever zone the time came in.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject eventJson(const Event& event)
{
    // fromVariantMap turns nested maps and string lists, such as a crash's frames, into JSON
    // objects and arrays.
    return QJsonObject{
        {QStringLiteral("event_id"), idText(event.eventID)},
        {QStringLiteral("timestamp"), timestampText(event.timestamp)},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("level"), event.level},
        {QStringLiteral("message"), QJsonObject{{QStringLiteral("formatted"), event.message}}},
        {QStringLiteral("release"), event.release},
        {QStringLiteral("environment"), event.environment},
        {QStringLiteral("contexts"), QJsonObject::fromVariantMap(event.contexts)},
    };
}

QByteArray envelope(const Event& event, const QDateTime& sentAt)
{
    const QJsonObject header{
        {QStringLiteral("event_id"), idText(event.eventID)},
        {QStringLiteral("sent_at"), timestampText(sentAt)},
    };
    const QJsonObject itemHeader{{QStringLiteral("type"), QStringLiteral("event")}};
    QByteArray body;
    body += QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n';
    body += QJsonDocument(itemHeader).toJson(QJsonDocument::Compact) + '\n';
    // The item line ends in '\n' too, like the two header lines.
    body += QJsonDocument(eventJson(event)).toJson(QJsonDocument::Compact) + '\n';
    return body;
}

}  // namespace KTCrashReportEnvelope
