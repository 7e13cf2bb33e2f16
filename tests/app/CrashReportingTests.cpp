// Opt-in crash reporting through the real client against a loop-back HTTP server: consent, the
// endpoint, the envelope a test event arrives in, the service's pause requests, and a crash record
// that a crashed child process leaves for the next start.

#include "FakeAlertPresenter.h"
#include "KTAdditions.h"
#include "KTCrashRecord.h"
#include "KTCrashReportClientHttp.h"
#include "KTCrashReportDsn.h"
#include "KTCrashReporting.h"
#include "KTLogCapture.h"
#include "KTUserDefaults.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>

using namespace velmora::test;

namespace {

// Public key placed in the DSN. It is checked in the auth header and searched for in every log
// line.
const QByteArray kKey = "0123456789abcdef0123456789abcdef";

// The three parts of a delivered envelope. The item header stays as raw bytes so it can be
// compared exactly.
struct Envelope {
    QJsonObject header;
    QByteArray itemHeader;
    QJsonObject event;
};

// Three JSON lines, the last one ended too.
std::optional<Envelope> readEnvelope(const QByteArray& body)
{
    // Three lines each ended by a newline split into four pieces, the last one empty, so any other
    // count means a malformed body. A line that is not a JSON object gives an empty object.
    QList<QByteArray> lines = body.split('\n');
    if (lines.size() != 4 || !lines.last().isEmpty())
        return std::nullopt;
    return Envelope{QJsonDocument::fromJson(lines[0]).object(), lines[1], QJsonDocument::fromJson(lines[2]).object()};
}

QString version()
{
    // The version the release name and auth header are expected to carry, or "0" when none is
    // available.
    return KTAdditions::versionNumber().value_or("0");
}

QString build()
{
    // The build number expected in the release name, or "0" when none is available.
    return KTAdditions::buildNumber().value_or("0");
}

class CrashReporting : public ::testing::Test {
protected:
    // Each test starts from empty defaults, a private cache folder, the loop-back endpoint in the
    // environment and no test switch. The members are built before this body runs, so the cache
    // path and the server's port are already available here.
    CrashReporting()
    {
        KTUserDefaults::standardUserDefaults().resetForTesting();
        // The client keeps crash records in the user's cache folder.
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
        qputenv(KTCrashReporting::kEndpointVariable, dsn());
        qunsetenv(KTCrashReporting::kTestVariable);
        KTCrashReporting::resetForTesting();
        KTAlertPresenter::setShared(alerts);
    }

    // Undoes the global state set above, so the next test does not inherit it.
    ~CrashReporting() override
    {
        KTCrashReporting::resetForTesting();
        qunsetenv(KTCrashReporting::kEndpointVariable);
        qunsetenv(KTCrashReporting::kTestVariable);
        KTAlertPresenter::setShared(nullptr);
    }

    QByteArray dsn() const { return "http://" + kKey + "@127.0.0.1:" + QByteArray::number(server.port()) + "/relay/42"; }

    // Stores an answer as though the consent alert had already been shown, so no alert is raised.
    static void setConsent(bool enabled)
    {
        KTUserDefaults::standardUserDefaults().setBool(true, KTCrashReporting::kAskedKey);
        KTUserDefaults::standardUserDefaults().setBool(enabled, KTCrashReporting::kEnabledKey);
    }

    // Names of the crash record files waiting in the client's record folder.
    static QStringList records()
    {
        return QDir(KTCrashReportClientHttp::defaultRecordFolder()).entryList({"*.crashrecord"}, QDir::Files);
    }

    // A record as an earlier, crashed run left it.
    static void leaveRecord(const QByteArray& text, const QString& name = "crash-1-1.crashrecord")
    {
        // Creates the folder first, since a fresh cache folder may not hold it yet.
        QDir().mkpath(KTCrashReportClientHttp::defaultRecordFolder());
        QFile file(QDir(KTCrashReportClientHttp::defaultRecordFolder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Declared first, so it is destroyed last, after the server and the log capture.
    QTemporaryDir cache;
    LoopbackHttpServer server;
    // Installed as the shared presenter; it records each alert, and answer picks one of its
    // buttons.
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    // Captures log lines for the systemContains and systemLines checks.
    KTLogCapture log;
};

TEST_F(CrashReporting, ConsentIsAskedOnceAndTheAnswerIsKeptForLaterLaunches)
{
    // Button 0 agrees and button 1 declines.
    const struct {
        int button;
        bool enabled;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Each case clears the defaults, the reporter and the presenter, so the first launch asks
        // afresh.
        KTUserDefaults::standardUserDefaults().resetForTesting();
        KTCrashReporting::resetForTesting();
        alerts = std::make_shared<FakeAlertPresenter>();
        KTAlertPresenter::setShared(alerts);

        // Nothing has been asked yet, so starting runs nothing and the request raises exactly one
        // alert.
        KTCrashReporting::startIfEnabled();
        KTCrashReporting::requestConsentIfNeededFrom(nullptr);
        ASSERT_EQ(alerts->alerts().size(), 1);
        const KTAlert alert = alerts->alerts().first();
        // The consent alert's wording and its button order, with Send Crash Reports first.
        EXPECT_EQ(alert.messageText, "Help improve Velmora Rezerud?");
        EXPECT_TRUE(alert.informativeText.endsWith("\n\nYou can change this at any time from the Log Reporting button."));
        EXPECT_EQ(alert.buttons, (QStringList{"Send Crash Reports", "Not Now"}));
        EXPECT_TRUE(KTCrashReporting::hasAskedForConsent()) << "stored before the answer";

        alerts->answer(c.button);
        EXPECT_EQ(KTCrashReporting::isEnabled(), c.enabled);
        EXPECT_EQ(KTCrashReporting::isRunning(), c.enabled) << "the answer takes effect at once";

        // The next launch: started early when agreed, and never asked again.
        KTCrashReporting::resetForTesting();
        KTCrashReporting::startIfEnabled();
        EXPECT_EQ(KTCrashReporting::isRunning(), c.enabled);
        KTCrashReporting::requestConsentIfNeededFrom(nullptr);
        EXPECT_EQ(alerts->alerts().size(), 1);
    }
}

TEST_F(CrashReporting, WithoutAPresenterConsentIsNeitherAskedNorAssumed)
{
    // With no presenter nothing can be shown, so nothing is stored either, and a later launch that
    // has a presenter will still ask.
    KTAlertPresenter::setShared(nullptr);
    KTCrashReporting::requestConsentIfNeededFrom(nullptr);
    processEventsFor(50);
    EXPECT_FALSE(KTCrashReporting::hasAskedForConsent());
    EXPECT_FALSE(KTCrashReporting::isEnabled());
    EXPECT_FALSE(KTCrashReporting::isRunning());
}

TEST_F(CrashReporting, NothingIsSentWithoutConsent)
{
    // A well-formed record must stay on disk while consent is refused.
    leaveRecord("velmora-crash-record 1\nsignal 11\ntime 1700000000\n");
    setConsent(false);
    KTCrashReporting::startIfEnabled();
    KTCrashReporting::runTestEventIfRequested();

    EXPECT_TRUE(log.systemContains("[KTCrash] crash reporting disabled (user has not opted in)"));
    EXPECT_FALSE(KTCrashReporting::isRunning());
    processEventsFor(200);
    // 200 ms of event processing gives any delivery time to reach the server.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(records().size(), 1) << "kept until the user agrees";
}

TEST_F(CrashReporting, SettingsAlertSwitchesReportingBothWays)
{
    // The settings alert offers the opposite of the stored state, Turn On or Turn Off, with Cancel
    // second.
    setConsent(false);
    KTCrashReporting::presentSettingsFrom(nullptr);
    ASSERT_EQ(alerts->alerts().size(), 1);
    EXPECT_EQ(alerts->alerts().last().messageText, "Crash Reporting");
    EXPECT_TRUE(alerts->alerts().last().informativeText.startsWith("Crash reporting is off."));
    EXPECT_EQ(alerts->alerts().last().buttons, (QStringList{"Turn On", "Cancel"}));
    alerts->answer(0);
    EXPECT_TRUE(KTCrashReporting::isEnabled());
    EXPECT_TRUE(KTCrashReporting::isRunning());
    // Turning on starts the client at once and logs the release as version+build.
    EXPECT_TRUE(log.systemContains(QStringLiteral("[KTCrash] crash reporting started (release %1+%2)").arg(version(), build())));

    KTCrashReporting::presentSettingsFrom(nullptr);
    EXPECT_EQ(alerts->alerts().last().buttons, (QStringList{"Turn Off", "Cancel"}));
    alerts->answer(1);
    EXPECT_TRUE(KTCrashReporting::isRunning()) << "Cancel changes nothing";

    KTCrashReporting::presentSettingsFrom(nullptr);
    // Button 0 is now Turn Off, which stops the running client and logs that it stopped.
    alerts->answer(0);
    EXPECT_FALSE(KTCrashReporting::isEnabled());
    EXPECT_FALSE(KTCrashReporting::isRunning());
    EXPECT_TRUE(log.systemContains("[KTCrash] crash reporting stopped"));

    // Off when it never ran: only the answer is stored.
    log.clear();
    KTCrashReporting::setIsEnabled(false);
    EXPECT_FALSE(log.systemContains("[KTCrash] crash reporting stopped"));
}

TEST_F(CrashReporting, EndpointComesFromTheEnvironmentElseTheSettingAndNoneMeansNoReporting)
{
    const QString fromSetting = QString::fromLatin1(dsn());
    // A set environment variable decides even when it is empty, and only its absence lets the
    // stored setting be used. An empty result means no reporting.
    const struct {
        const char* name;
        std::optional<QByteArray> environment;
        QString setting;
        QString expected;
    } cases[] = {
        {"neither", std::nullopt, {}, {}},
        {"setting", std::nullopt, fromSetting, fromSetting},
        {"environment set but empty wins", QByteArray(), fromSetting, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KTCrashReporting::resetForTesting();
        KTUserDefaults::standardUserDefaults().setObject(c.setting, KTCrashReporting::kEndpointKey);
        if (c.environment)
            qputenv(KTCrashReporting::kEndpointVariable, *c.environment);
        else
            qunsetenv(KTCrashReporting::kEndpointVariable);
        log.clear();

        // Enabling tries to start at once, so the endpoint and the running state are read right
        // after.
        KTCrashReporting::setIsEnabled(true);
        EXPECT_EQ(KTCrashReporting::endpoint(), c.expected);
        EXPECT_EQ(KTCrashReporting::isRunning(), !c.expected.isEmpty());
        if (c.expected.isEmpty()) {
            // A second attempt logs the missing endpoint again, not just once per run.
            KTCrashReporting::setIsEnabled(true);
            EXPECT_EQ(log.systemLines().filter("[KTCrash] no Sentry DSN configured — crash reporting inactive").size(), 2)
                << "every attempt says so";
        }
    }
}

TEST_F(CrashReporting, TestEventArrivesAsAnEnvelopeWithTheEndpointPathAndAuthHeader)
{
    // The test switch grants consent for this run only, so the client starts with no answer on
    // file.
    qputenv(KTCrashReporting::kTestVariable, "1");
    KTCrashReporting::startIfEnabled();
    ASSERT_TRUE(KTCrashReporting::isRunning());
    KTCrashReporting::requestConsentIfNeededFrom(nullptr);
    EXPECT_TRUE(alerts->alerts().isEmpty()) << "the test switch stands in for the answer";
    EXPECT_FALSE(KTUserDefaults::standardUserDefaults().objectForKey(KTCrashReporting::kEnabledKey).isValid())
        << "for this run only: the user's consent is not written";
    EXPECT_FALSE(KTCrashReporting::hasAskedForConsent());

    KTCrashReporting::runTestEventIfRequested();  // waits for the delivery
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    // Project 42 moves behind an api segment under the DSN's /relay base path.
    EXPECT_EQ(request.path, "/relay/api/42/envelope/");
    // The auth header carries the client name with the version, and the DSN's key.
    EXPECT_EQ(request.headers.value("x-sentry-auth"),
              "Sentry sentry_version=7, sentry_client=velmora-central/" + version().toUtf8() + ", sentry_key=" + kKey);
    EXPECT_EQ(request.headers.value("content-type"), "application/x-sentry-envelope");

    // The body must be exactly three newline-ended lines.
    const auto envelope = readEnvelope(request.body);
    ASSERT_TRUE(envelope) << request.body.constData();
    EXPECT_EQ(envelope->itemHeader, R"({"type":"event"})");
    const QJsonObject event = envelope->event;
    const QString id = event["event_id"].toString();
    // The event id is 32 characters long and is repeated in the envelope header.
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(envelope->header["event_id"].toString(), id);
    // Both times must parse as ISO 8601 with milliseconds.
    EXPECT_TRUE(QDateTime::fromString(envelope->header["sent_at"].toString(), Qt::ISODateWithMs).isValid());
    EXPECT_TRUE(QDateTime::fromString(event["timestamp"].toString(), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(event["platform"].toString(), "native");
    EXPECT_EQ(event["level"].toString(), "info");
    EXPECT_EQ(event["message"]["formatted"].toString(), "Velmora Rezerud test event");
    EXPECT_EQ(event["release"].toString(), KTCrashReporting::releaseName());
    // The release name is the client name, @, the version, +, and the build.
    EXPECT_EQ(KTCrashReporting::releaseName(), "velmora-central@" + version() + "+" + build());
    // The build supplies a build number: no "+0" stand-in.
    EXPECT_TRUE(QRegularExpression("^velmora-central@\\d+\\.\\d+\\.\\d+\\+[1-9]\\d*$").match(event["release"].toString()).hasMatch())
        << event["release"].toString().toStdString();
    EXPECT_EQ(event["environment"].toString(), "production");
    // The app context holds the version and the build as separate fields.
    EXPECT_EQ(event["contexts"]["app"].toObject(), (QJsonObject{{"version", version()}, {"build", build()}}));

    EXPECT_TRUE(log.systemContains("[KTCrash] test event captured: " + id));
    EXPECT_TRUE(log.systemContains("[KTCrash] test event flushed"));
    // No log line may contain the DSN's key.
    for (const QString& line : log.systemLines())
        EXPECT_FALSE(line.contains(QString::fromLatin1(kKey))) << "the key never reaches the log: " << line.toStdString();
}

TEST_F(CrashReporting, AfterA429NothingIsSentUntilRetryAfterHasPassed)
{
    // A 429 answer with Retry-After 120 must hold back reports for 120 s.
    server.setResponse(429, {{"Retry-After", "120"}});
    qputenv(KTCrashReporting::kTestVariable, "1");
    KTCrashReporting::startIfEnabled();
    KTCrashReporting::runTestEventIfRequested();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(log.systemContains("[KTCrash] the service asks for a pause of 120 s before the next report"));

    server.setResponse(200);
    // Within the pause the second test event is not delivered, even though the server now answers
    // 200.
    KTCrashReporting::runTestEventIfRequested();
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(CrashReporting, TestRequestedWhileNotRunningOnlySaysWhyWithTheStoredConsent)
{
    // The test switch assumes consent for the run; the line tells what the user stored.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        KTCrashReporting::resetForTesting();
        log.clear();
        setConsent(stored);
        // An empty endpoint variable leaves the client without a DSN, so it cannot start whatever
        // consent is stored.
        qputenv(KTCrashReporting::kEndpointVariable, "");
        qputenv(KTCrashReporting::kTestVariable, "1");
        KTCrashReporting::startIfEnabled();
        KTCrashReporting::runTestEventIfRequested();
        // The reason line reports the stored consent as YES or NO and the DSN as missing.
        EXPECT_TRUE(log.systemContains(QStringLiteral("[KTCrash] test requested but reporting is not running (enabled=%1, dsn=missing)")
                                           .arg(stored ? "YES" : "NO")));
        EXPECT_EQ(server.requests().size(), 0);
    }
}

// The death-test child runs this test again from the top in a fresh process; it finds the parent's
// cache folder in the environment it inherits, and makes its own temporary files inside it, so that
// the parent's clean-up removes what the aborted child cannot.
TEST_F(CrashReporting, ACrashedRunsRecordIsSentAtTheNextStartAndThenRemoved)
{
    // The threadsafe style re-runs the test binary for the child, which is why the cache folder
    // has to reach it through the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray inheritedCache = qgetenv("VELMORA_TEST_CRASH_CACHE");
    // In the parent the variable is empty and the fixture's own cache is used; the child takes the
    // parent's folder.
    const QByteArray cacheFolder = inheritedCache.isEmpty() ? cache.path().toLocal8Bit() : inheritedCache;
    // qgetenv gives a null array when TMPDIR is unset, which lets it be unset again afterwards
    // rather than left set to an empty value.
    const QByteArray tmpFolder = qgetenv("TMPDIR");
    qputenv("VELMORA_TEST_CRASH_CACHE", cacheFolder);
    qputenv("XDG_CACHE_HOME", cacheFolder);
    qputenv("TMPDIR", cacheFolder);
    // With the crash value of the test switch, the child must abort with the message matched
    // below.
    qputenv(KTCrashReporting::kTestVariable, "crash");
    // Taken before the child runs, so the crash time in the record can be shown to come from the
    // child.
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    // The 60 s wait holds the child alive, so any exit other than the SIGABRT abort with the
    // matching message fails the expectation.
    EXPECT_EXIT(
        {
            KTCrashReporting::startIfEnabled();
            KTCrashReporting::runTestEventIfRequested();
            waitUntil([] { return false; }, 60000);
        },
        ::testing::KilledBySignal(SIGABRT), "KTCrashReporting deliberate test crash");

    qunsetenv("VELMORA_TEST_CRASH_CACHE");
    qunsetenv(KTCrashReporting::kTestVariable);
    if (tmpFolder.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpFolder);
    // The child left exactly one record in the shared cache.
    ASSERT_EQ(records().size(), 1);
    const QString recordName = records().first();
    // A record nobody could have written is dropped, not sent.
    leaveRecord("not a crash record", "crash-0-0.crashrecord");

    // A start whose delivery fails keeps the record for the next one.
    server.setResponse(503);
    // Consent is given only now, so the child's record is sent at this start.
    setConsent(true);
    KTCrashReporting::startIfEnabled();
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return log.systemContains("[KTCrash] crash record " + recordName + " kept for a later start"); }));
    // Only the child's record remains: the unreadable one was removed, and only one request
    // reached the server.
    EXPECT_EQ(records(), QStringList{recordName});

    // A further start, with the server now answering 200, sends the kept record and removes it.
    KTCrashReporting::resetForTesting();
    server.setResponse(200);
    KTCrashReporting::startIfEnabled();
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2 && records().isEmpty(); }));

    const auto envelope = readEnvelope(server.requests().last().body);
    ASSERT_TRUE(envelope);
    const QJsonObject event = envelope->event;
    // The crash event is fatal and names the signal and its number.
    EXPECT_EQ(event["level"].toString(), "fatal");
    EXPECT_EQ(event["message"]["formatted"].toString(), "Velmora Rezerud crashed with SIGABRT (signal 6)");
    EXPECT_EQ(event["release"].toString(), KTCrashReporting::releaseName());
    EXPECT_EQ(event["contexts"]["app"]["version"].toString(), version());
    // The crash context carries the signal and the stack frames recorded in the child.
    const QJsonObject crash = event["contexts"]["crash"].toObject();
    EXPECT_EQ(crash["signal"].toInt(), SIGABRT);
    const QJsonArray frames = crash["frames"].toArray();
    ASSERT_FALSE(frames.isEmpty());
    // Frames in the program are given as offsets into its file, which survive address randomisation.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [&](const QJsonValue& frame) { return frame.toString().startsWith(program + "+0x"); }))
        << QJsonDocument(frames).toJson().constData();
    const QDateTime crashed = QDateTime::fromString(event["timestamp"].toString(), Qt::ISODateWithMs);
    EXPECT_GE(crashed.toSecsSinceEpoch(), before) << "the time of the crash, not of the sending";
}

TEST(CrashReportDsn, ReadsTheEndpointAndRefusesWhatCannotBeUsedWithoutShowingTheKey)
{
    // Each accepted DSN maps to its envelope URL. The scheme, host, port and base path are kept,
    // and api is inserted before the trailing project number, with or without a trailing slash.
    const struct {
        const char* dsn;
        const char* envelopeURL;
    } accepted[] = {
        {"https://0123abcd@reports.example.org/42", "https://reports.example.org/api/42/envelope/"},
        {"https://0123abcd@reports.example.org:8443/base/path/42/", "https://reports.example.org:8443/base/path/api/42/envelope/"},
        {"http://0123abcd@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/envelope/"},
        {"http://0123abcd@[::1]:9000/7", "http://[::1]:9000/api/7/envelope/"},
    };
    for (const auto& c : accepted) {
        const auto dsn = KTCrashReportDsn::parse(QString::fromLatin1(c.dsn));
        ASSERT_TRUE(dsn) << c.dsn;
        EXPECT_EQ(dsn->envelopeURL().toString(), c.envelopeURL);
        EXPECT_EQ(dsn->publicKey(), "0123abcd");
    }
    // Refused cases: empty text, not a URL, no key, a non-HTTP scheme, plain http to a host that
    // is not loopback, a missing or non-numeric project, and a query.
    const char* refused[] = {
        "", "not a url", "https://reports.example.org/42", "ftp://0123abcd@reports.example.org/42",
        "http://0123abcd@reports.example.org/42", "https://0123abcd@reports.example.org/project",
        "https://0123abcd@reports.example.org/", "https://0123abcd@reports.example.org/42?x=1",
    };
    for (const char* text : refused) {
        QString why;
        EXPECT_FALSE(KTCrashReportDsn::parse(QString::fromLatin1(text), &why)) << text;
        // Every refusal gives a reason, and the reason never repeats the key.
        EXPECT_FALSE(why.isEmpty()) << text;
        EXPECT_FALSE(why.contains("0123abcd")) << text;
    }
}

TEST(CrashRecordText, RefusesARecordThatDoesNotReadCleanly)
{
    // A single map line covers 0x1000-0x2000 at file offset 0x3000, for a path whose file name
    // contains a space.
    const QByteArray good = "velmora-crash-record 1\nsignal 11\ntime 1700000000\nrelease velmora-central@1.0+5\n"
                            "frame 0x1010\nframe 0x9999\nmap 1000-2000 r-xp 00003000 08:01 42 /usr/lib/lib crash.so\n";
    const auto record = KTCrashRecord::parse(good);
    ASSERT_TRUE(record);
    // Signal 11 is reported as SIGSEGV.
    EXPECT_EQ(record->signalName(), "SIGSEGV");
    EXPECT_EQ(record->release, "velmora-central@1.0+5");
    EXPECT_EQ(record->time, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    // 0x1010 lies in the map, at 0x1010 - 0x1000 + 0x3000 = 0x3010 in the file, and it is named by
    // the path's last component with its space kept. 0x9999 lies in no map and stays a raw
    // address.
    EXPECT_EQ(record->symbolicFrames(), (QStringList{"lib crash.so+0x3010", "0x9999"}));

    // Refused cases: empty text, an unknown format version, a missing signal, a missing time, a
    // non-numeric signal, and a frame that is not hex.
    const char* bad[] = {
        "",
        "velmora-crash-record 2\nsignal 11\ntime 1\n",
        "velmora-crash-record 1\ntime 1\n",
        "velmora-crash-record 1\nsignal 11\n",
        "velmora-crash-record 1\nsignal eleven\ntime 1\n",
        "velmora-crash-record 1\nsignal 11\ntime 1\nframe 0xzz\n",
    };
    for (const char* text : bad)
        EXPECT_FALSE(KTCrashRecord::parse(QByteArray(text))) << text;
}

}  // namespace
