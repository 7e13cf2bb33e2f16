/*
 * Sends events to the crash-report service over HTTPS and looks after crash records. start parses
 * the DSN, makes the network manager, installs the signal handler with a fresh record path for
 * this run, and queues sendCrashRecords for the next loop turn. Every event goes through send,
 * which posts an envelope and tracks the reply in inFlight_. finish sorts the answer into a
 * Delivery for the caller's callback, and a 429 sets rateLimitedUntil_ so that later sends return
 * retryLater without posting. flush waits for the idle signal that fires once inFlight_ is empty,
 * and close uninstalls the handler and aborts replies.
 */
#include "KTCrashReportClientHttp.h"

#include "KTCrashRecord.h"
#include "KTCrashSignalHandler.h"

#include "VelmoraCoreMac/FileManagerExtensions.h"
#include "VelmoraCoreMac/KTAdditions.h"
#include "VelmoraCoreMac/KTLog.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

#include <unistd.h>

namespace {

// Only files with this suffix in the record folder are read as records, and start() gives this
// run's record path the same suffix.
const QString kRecordSuffix = QStringLiteral(".crashrecord");

// Retry-After is either a number of seconds or an HTTP date.
int retryAfterSeconds(const QByteArray& header)
{
    const QByteArray text = header.trimmed();
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    // For example, "120" gives 120 and "999999" is clamped to 86400. A negative number falls
    // through to the date parse, which fails, so the default applies.
    if (ok && seconds >= 0)
        return int(std::min<qint64>(seconds, KTCrashReportClientHttp::kMaxRetryAfterSeconds));
    // The C locale makes English day and month names match whatever the user's locale is.
    const QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (date.isValid()) {
        // The parsed time carries no zone; rebuilding it as UTC reads the GMT value as GMT rather
        // than as local time. A date already past clamps the wait to 0.
        const QDateTime utc(date.date(), date.time(), Qt::UTC);
        const qint64 wait = QDateTime::currentDateTimeUtc().secsTo(utc);
        return int(std::clamp<qint64>(wait, 0, KTCrashReportClientHttp::kMaxRetryAfterSeconds));
    }
    // Reached when the header is empty or neither form reads.
    return KTCrashReportClientHttp::kDefaultRetryAfterSeconds;
}

}  // namespace

std::unique_ptr<KTCrashReportClient> KTCrashReportClient::makeDefault()
{
    return std::make_unique<KTCrashReportClientHttp>();
}

KTCrashReportClientHttp::KTCrashReportClientHttp(QString recordFolder) : recordFolder_(std::move(recordFolder)) {}

KTCrashReportClientHttp::~KTCrashReportClientHttp()
{
    // Destruction behaves like close(): the handler is uninstalled and the replies are aborted.
    close();
}

QString KTCrashReportClientHttp::defaultRecordFolder()
{
    return QDir(Extensions::cachesURL().toLocalFile()).filePath(QStringLiteral("velmora-rezerud/crash-records"));
}

bool KTCrashReportClientHttp::start(const KTCrashReportOptions& options)
{
    // A second start keeps the first options and does not read the DSN again.
    if (started_)
        return true;
    QString why;
    dsn_ = KTCrashReportDsn::parse(options.dsn, &why);
    if (!dsn_) {
        // why comes from the DSN parser and never holds the key; the DSN text itself is not
        // logged.
        qCWarning(lcApp).noquote() << "[KTCrash] the crash-report endpoint cannot be used (" + why + ")";
        return false;
    }
    options_ = options;
    // The manager is made once and kept across close and start, and it is parented to this client.
    // The transfer timeout aborts a request that moves no data for 30 s.
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        network_->setTransferTimeout(kRequestTimeoutMs);
    }
    started_ = true;
    qCInfo(lcApp).noquote() << "[KTCrash] reports go to" << dsn_->envelopeURL().toString();

    if (QDir().mkpath(recordFolder_)) {
        // The name is "crash-<seconds>-<pid>" plus the suffix. The file exists only if this
        // process crashes, and sendCrashRecords skips this path, so a live run never sends or
        // deletes its own record.
        ownRecordPath_ = QDir(recordFolder_).filePath(QStringLiteral("crash-%1-%2%3")
                                                          .arg(QDateTime::currentSecsSinceEpoch())
                                                          .arg(::getpid())
                                                          .arg(kRecordSuffix));
        // install's result is not checked: when it refuses, crashes leave no record but reporting
        // still works.
        KTCrashSignalHandler::install(ownRecordPath_, options.releaseName.toUtf8());
    } else {
        qCWarning(lcApp).noquote() << "[KTCrash] cannot make the crash record folder" << recordFolder_
                                   << "; crashes will leave no record";
    }
    // The send is queued so that the caller can set contexts after start returns, and old crash
    // events then carry them. The started_ check drops the send if close ran first.
    QTimer::singleShot(0, this, [this] {
        if (started_)
            sendCrashRecords();
    });
    return true;
}

void KTCrashReportClientHttp::setContext(const QString& name, const QVariantMap& value)
{
    // insert replaces any earlier value under the same name; makeEvent copies the whole map into
    // each later event.
    contexts_.insert(name, value);
}

KTCrashReportEnvelope::Event KTCrashReportClientHttp::makeEvent(const QString& level, const QString& message) const
{
    // Each event gets a fresh random identifier and the current UTC time; crash events overwrite
    // the time and the release afterwards.
    return {QUuid::createUuid(), QDateTime::currentDateTimeUtc(), level, message, options_.releaseName,
            options_.environment, contexts_};
}

QUuid KTCrashReportClientHttp::captureMessage(const QString& message)
{
    if (!started_)
        return {};
    const auto event = makeEvent(QStringLiteral("info"), message);
    // With no callback, a failed message is only logged and never retried.
    send(event, {});
    // The identifier is returned even when a rate limit dropped the event.
    return event.eventID;
}

bool KTCrashReportClientHttp::isRateLimited() const
{
    // The deadline stays set after it passes; hasExpired then lets sends through again.
    return rateLimitedUntil_ && !rateLimitedUntil_->hasExpired();
}

QString KTCrashReportClientHttp::authHeader() const
{
    // The public key travels only in this header.
    return QStringLiteral("Sentry sentry_version=7, sentry_client=%1/%2, sentry_key=%3")
        .arg(kClientName, KTAdditions::versionNumber().value_or(QStringLiteral("0")), dsn_->publicKey());
}

void KTCrashReportClientHttp::send(const KTCrashReportEnvelope::Event& event, std::function<void(Delivery)> done)
{
    // While paused, done runs synchronously, before send returns.
    if (isRateLimited()) {
        qCInfo(lcApp).noquote() << "[KTCrash] the service asked for a pause; event"
                                << KTCrashReportEnvelope::idText(event.eventID) << "not sent";
        if (done)
            done(Delivery::retryLater);
        return;
    }
    QNetworkRequest request(dsn_->envelopeURL());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
    request.setRawHeader("X-Sentry-Auth", authHeader().toUtf8());
    QNetworkReply* reply = network_->post(request, KTCrashReportEnvelope::envelope(event, QDateTime::currentDateTimeUtc()));
    // The reply is tracked so that flush can wait for it and close can abort it.
    inFlight_.append(reply);
    // Deletion of the reply is deferred, so it stays valid in this slot. The idle check runs after
    // done, so it sees any state the callback changed.
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        const Delivery delivery = finish(reply);
        if (done)
            done(delivery);
        if (inFlight_.isEmpty())
            Q_EMIT idle();
    });
}

KTCrashReportClientHttp::Delivery KTCrashReportClientHttp::finish(QNetworkReply* reply)
{
    // The reply is removed first, so the slot's idle check sees the current count. deleteLater
    // keeps the reply alive for the reads below.
    inFlight_.removeOne(reply);
    reply->deleteLater();
    // A reply with no HTTP status (a network error, a timeout or an abort) reads as 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 429) {
        const int wait = retryAfterSeconds(reply->rawHeader("Retry-After"));
        // For example, Retry-After "30" sets a 30000 ms deadline that holds back every later send.
        rateLimitedUntil_ = QDeadlineTimer(qint64(wait) * 1000);
        qCWarning(lcApp) << "[KTCrash] the service asks for a pause of" << wait << "s before the next report";
        return Delivery::retryLater;
    }
    if (status >= 200 && status < 300)
        return Delivery::delivered;
    // Status 0 also covers close()'s abort, so a crash record in flight at close stays on disk.
    if (status == 0 || status >= 500) {
        qCWarning(lcApp).noquote() << "[KTCrash] report not delivered:" << reply->errorString();
        return Delivery::retryLater;
    }
    // Any other status, such as 400 or 403, counts as rejected, and its crash record is deleted.
    qCWarning(lcApp) << "[KTCrash] the service refused a report with status" << status;
    return Delivery::rejected;
}

bool KTCrashReportClientHttp::flush(double timeoutSeconds)
{
    if (inFlight_.isEmpty())
        return true;
    QEventLoop loop;
    connect(this, &KTCrashReportClientHttp::idle, &loop, &QEventLoop::quit);
    // A negative timeout counts as 0, so the loop quits on its next turn; 2.5 gives 2500 ms. The
    // loop owns the timer, so a leftover timeout dies with it.
    QTimer::singleShot(int(std::max(0.0, timeoutSeconds) * 1000), &loop, &QEventLoop::quit);
    // User input is held back while network replies still arrive.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The result is false after a timeout; those replies stay in flight and still finish later.
    return inFlight_.isEmpty();
}

void KTCrashReportClientHttp::close()
{
    if (!started_)
        return;
    started_ = false;
    // The handler is removed first, so a crash during the rest of close leaves no record.
    KTCrashSignalHandler::uninstall();
    // Aborting finishes each reply at once; the list changes under the loop, so walk a copy.
    const QList<QNetworkReply*> pending = inFlight_;
    for (QNetworkReply* reply : pending)
        reply->abort();
    contexts_.clear();
}

void KTCrashReportClientHttp::sendCrashRecords()
{
    const QDir folder(recordFolder_);
    // Sorting by name sends the records in a stable order.
    const QStringList names = folder.entryList({QStringLiteral("*") + kRecordSuffix}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        // Skips a record left by a crash of this very process.
        if (path == ownRecordPath_)
            continue;
        QFile file(path);
        std::optional<KTCrashRecord> record;
        // The size is checked before reading, so a large file is never loaded. An oversized file
        // or one that will not open leaves record empty and is removed below as unreadable.
        if (file.size() <= KTCrashRecord::kMaxSize && file.open(QIODevice::ReadOnly))
            record = KTCrashRecord::parse(file.readAll());
        file.close();
        if (!record) {
            qCWarning(lcApp).noquote() << "[KTCrash] removing unreadable crash record" << name;
            QFile::remove(path);
            continue;
        }
        auto event = makeEvent(QStringLiteral("fatal"),
                               QStringLiteral("Velmora Rezerud crashed with %1 (signal %2)").arg(record->signalName()).arg(record->signal));
        // The event carries the crash time rather than now. The record's own release, when
        // present, replaces the current one, so the crash is reported against the build that
        // crashed.
        event.timestamp = record->time;
        if (!record->release.isEmpty())
            event.release = record->release;
        // This joins the contexts from setContext and replaces any scope context that is also
        // named "crash".
        event.contexts.insert(QStringLiteral("crash"), QVariantMap{
                                                           {QStringLiteral("signal"), record->signal},
                                                           {QStringLiteral("signal_name"), record->signalName()},
                                                           {QStringLiteral("frames"), record->symbolicFrames()},
                                                       });
        qCInfo(lcApp).noquote() << "[KTCrash] sending crash record" << name;
        // path and name are captured by value because the callback may run after this loop ends,
        // or synchronously when rate limited. The record is removed when it is delivered or
        // rejected.
        send(event, [path, name](Delivery delivery) {
            if (delivery == Delivery::retryLater) {
                qCInfo(lcApp).noquote() << "[KTCrash] crash record" << name << "kept for a later start";
                return;
            }
            QFile::remove(path);
        });
    }
}
