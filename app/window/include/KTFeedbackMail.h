#pragma once
// The feedback mail the window's Send Feedback button opens: a "mailto" link whose body names the
// program's version and build and the system's version, followed by the newest part of the log
// file. The body is capped so that the link stays one a mail program accepts, and every character
// of the subject and body is percent-encoded.

#include <QString>
#include <QUrl>

#include <optional>

namespace KTFeedbackMail {

inline constexpr const char* kSupportAddress = "support@velmoraapps.com";
inline constexpr const char* kSubject = "Velmora Rezerud Feedback";
// How much of the log the mail carries: its newest part, at most this many bytes.
inline constexpr qsizetype kMaxLogBytes = 8 * 1024;
// Put in front of a log cut to its newest part.
inline constexpr const char* kCutMarker = "…\n";

// "Velmora Rezerud Version <version> build <build>\nOS Version <system>", an unknown value empty.
QString bodyText(const std::optional<QString>& version, const std::optional<QString>& build,
                 const std::optional<QString>& systemVersion);

// The newest part of the log file, at most maxBytes of it, as text; the cut marker in front when
// older text was left out. Nothing when the file is missing or what is kept is not UTF-8.
std::optional<QString> logTail(const QString& path, qsizetype maxBytes = kMaxLogBytes);

// The body, then "\n\n-----\n" and the log when there is one.
QString bodyWithLog(const QString& body, const std::optional<QString>& log);

// mailto:<address>?SUBJECT=...&BODY=... with line feeds sent as CR LF, as mail links carry them.
QUrl mailURL(const QString& address, const QString& subject, const QString& body);

}  // namespace KTFeedbackMail
