#pragma once
// The crash-report service's envelope: one request body carrying one event.
//
//   {"event_id":"<32 hex digits>","sent_at":"<UTC time>"}      envelope header
//   {"type":"event"}                                           item header
//   {<the event>}                                              item
//
// Each part is compact JSON on a line of its own (the JSON writer escapes line breaks inside
// texts), so the lines alone delimit the item.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

namespace KTCrashReportEnvelope {

struct Event {
    QUuid eventID;
    QDateTime timestamp;
    // "fatal", "error", "warning", "info" or "debug".
    QString level;
    QString message;
    QString release;
    QString environment;
    // Named contexts (the scope's, and a crash's details).
    QVariantMap contexts;
};

// The event as the service reads it; platform "native".
QJsonObject eventJson(const Event& event);
QByteArray envelope(const Event& event, const QDateTime& sentAt);
// The service's identifier text: 32 lower-case hexadecimal digits.
QString idText(const QUuid& id);
// UTC, with milliseconds and a "Z".
QString timestampText(const QDateTime& time);

}  // namespace KTCrashReportEnvelope
