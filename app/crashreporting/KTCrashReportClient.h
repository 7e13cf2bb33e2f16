#pragma once
// The crash-report layer: a client of the crash-report service that the program starts with an
// endpoint (DSN), a release name and an environment, and then uses to attach context, capture
// messages, wait for what is in flight and shut down. While started it also looks after crashes:
// a fatal signal leaves a crash record behind, and records left by earlier runs are sent.
//
// Backend: KTCrashReportClientHttp (envelopes over HTTPS with Qt Network). Main thread only.

#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <memory>

struct KTCrashReportOptions {
    // {scheme}://{public key}@{host}[:port][/path]/{project}
    QString dsn;
    QString releaseName;
    QString environment;
    // Performance traces are never sent when 0.
    double tracesSampleRate = 0.0;
    // Release-health sessions. Limitation: the Linux client sends no session updates.
    bool enableAutoSessionTracking = true;
    // No user, address or host name is attached to an event unless this is set.
    bool sendDefaultPii = false;
};

class KTCrashReportClient {
public:
    virtual ~KTCrashReportClient() = default;

    // Starts reporting. False, with a log line that never shows the DSN's key, when the DSN cannot
    // be used; the client then stays stopped.
    virtual bool start(const KTCrashReportOptions& options) = 0;
    // Sets (or replaces) a named context carried by every later event.
    virtual void setContext(const QString& name, const QVariantMap& value) = 0;
    // Sends a message event and returns its identifier; a null identifier when not started.
    virtual QUuid captureMessage(const QString& message) = 0;
    // Waits, running the main loop, until every event handed over has been sent or the time has
    // passed; true when nothing is left in flight.
    virtual bool flush(double timeoutSeconds) = 0;
    // Stops reporting: nothing more is sent and crashes leave no record.
    virtual void close() = 0;

    // The client of this platform; crash records are kept in the user's cache folder.
    static std::unique_ptr<KTCrashReportClient> makeDefault();
};
