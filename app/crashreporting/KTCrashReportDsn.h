#pragma once
// The crash-report service's endpoint text (DSN): {scheme}://{public key}@{host}[:port][/path]/{project}.
// The public key authenticates the program to the service; it goes into a request header only,
// never into a URL or a log line.

#include <QString>
#include <QUrl>

#include <optional>

class KTCrashReportDsn {
public:
    // Nothing when the text is not a usable endpoint: not a URL, no key, no host, a project that is
    // not a number, or plain http to anything but this machine (reports would cross the network
    // unencrypted). why, when given, receives the reason, free of the key.
    static std::optional<KTCrashReportDsn> parse(const QString& text, QString* why = nullptr);

    // Where envelopes are posted: {scheme}://{host}[:port][/path]/api/{project}/envelope/
    QUrl envelopeURL() const { return envelopeURL_; }
    QString publicKey() const { return publicKey_; }
    QString projectID() const { return projectID_; }

private:
    QUrl envelopeURL_;
    QString publicKey_;
    QString projectID_;
};
