#pragma once
// The crash-report client on Linux: posts each event as an envelope to the DSN's endpoint over
// HTTPS (Qt Network), and while started keeps a fatal-signal handler that leaves a crash record in
// the record folder. Records left there by earlier runs are sent on the loop turn after start(),
// once the program has set its context, and removed when the service has taken them (or refused
// them for good); a record that could not be delivered stays for the next start.
//
// When the service answers 429, nothing is sent until its Retry-After has passed: events captured
// meanwhile are dropped (with one log line) and crash records wait for a later start.
//
// Main thread only.

#include "KTCrashReportClient.h"
#include "KTCrashReportDsn.h"
#include "KTCrashReportEnvelope.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

class KTCrashReportClientHttp : public QObject, public KTCrashReportClient {
    Q_OBJECT

public:
    // The client's name and version as the service is told them.
    static inline const QString kClientName = QStringLiteral("velmora-central");
    // How long one request may take before it counts as failed.
    static constexpr int kRequestTimeoutMs = 30000;
    // Used when a 429 answer names no (readable) wait.
    static constexpr int kDefaultRetryAfterSeconds = 60;
    // A longer wait than this is taken as this; the process rarely lives that long anyway.
    static constexpr int kMaxRetryAfterSeconds = 24 * 3600;

    explicit KTCrashReportClientHttp(QString recordFolder = defaultRecordFolder());
    ~KTCrashReportClientHttp() override;

    bool start(const KTCrashReportOptions& options) override;
    void setContext(const QString& name, const QVariantMap& value) override;
    QUuid captureMessage(const QString& message) override;
    bool flush(double timeoutSeconds) override;
    void close() override;

    // "<user cache folder>/velmora-rezerud/crash-records".
    static QString defaultRecordFolder();
    QString recordFolder() const { return recordFolder_; }
    bool isStarted() const { return started_; }
    bool isRateLimited() const;

Q_SIGNALS:
    // Nothing is in flight any more.
    void idle();

private:
    enum class Delivery {
        delivered,
        // Refused for good (a 4xx other than 429): sending it again would only be refused again.
        rejected,
        // Network failure, 5xx, 429, or the client closed: worth another try at a later start.
        retryLater,
    };

    void sendCrashRecords();
    void send(const KTCrashReportEnvelope::Event& event, std::function<void(Delivery)> done);
    Delivery finish(QNetworkReply* reply);
    KTCrashReportEnvelope::Event makeEvent(const QString& level, const QString& message) const;
    QString authHeader() const;

    QString recordFolder_;
    QString ownRecordPath_;
    KTCrashReportOptions options_;
    std::optional<KTCrashReportDsn> dsn_;
    QVariantMap contexts_;
    bool started_ = false;
    QNetworkAccessManager* network_ = nullptr;
    QList<QNetworkReply*> inFlight_;
    std::optional<QDeadlineTimer> rateLimitedUntil_;
};
