/*
 * Keeps the crash-reporting switch for the process. A function-local State holds the running
 * client, the endpoint once it is read and a test-only consent flag, while user defaults hold
 * whether reporting is enabled and whether consent was ever asked. startIfEnabled runs at launch,
 * where the test variable may assume consent first, and startReporting builds a client from the
 * endpoint and release name. setIsEnabled, reached from the consent and settings alerts, stores
 * the answer and starts or stops the client. runTestEventIfRequested needs a running client to
 * send a test message or schedule a deliberate crash, and resetForTesting closes the client and
 * clears all State.
 */
#include "KTCrashReporting.h"

#include "KTCrashReportClient.h"
#include "KTCrashReportEnvelope.h"

#include "VelmoraCoreMac/KTAdditions.h"
#include "VelmoraCoreMac/KTAlertPresenter.h"
#include "VelmoraCoreMac/KTLog.h"
#include "VelmoraCoreMac/KTUserDefaults.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// How long the test event may hold the main loop.
constexpr double kTestFlushSeconds = 10.0;
// The test crash waits this long, so that start-up has finished and the window is up.
constexpr int kTestCrashDelayMs = 1000;

// There is one instance per process, reached through state(); client is non-null exactly while
// reporting runs, which is what isRunning reports.
struct State {
    std::unique_ptr<KTCrashReportClient> client;
    // Empty until the first endpoint() call, then cached, so later changes to the environment or
    // defaults are not seen until resetForTesting clears State.
    std::optional<QString> endpoint;
    // KTCENTRAL_SENTRY_TEST seen at start: consent assumed for this process only.
    bool consentAssumedForTest = false;
};

State& state()
{
    // A function-local static is built on first use, so every caller shares this one State.
    static State instance;
    return instance;
}

QString tr(const char* englishText)
{
    return QCoreApplication::translate("Velmora", englishText);
}

QString version()
{
    // A missing version (or build, below) becomes "0" in both the release name and the app
    // context.
    return KTAdditions::versionNumber().value_or(QStringLiteral("0"));
}

QString build()
{
    return KTAdditions::buildNumber().value_or(QStringLiteral("0"));
}

// The framework's presenter answers with the default button when nobody can see the alert; these
// alerts grant or withdraw the user's consent, which only the user may do, so without a presenter
// they are not shown at all.
bool userCanAnswer(const char* alertName)
{
    if (KTAlertPresenter::shared())
        return true;
    qCInfo(lcApp) << "[KTCrash] no alert presenter; the" << alertName << "alert is not shown";
    return false;
}

}  // namespace

bool KTCrashReporting::isEnabled()
{
    // The test flag wins over the stored key, so a test run reports without changing what is
    // saved.
    return state().consentAssumedForTest || KTUserDefaults::standardUserDefaults().boolForKey(kEnabledKey);
}

void KTCrashReporting::setIsEnabled(bool enabled)
{
    // The user's own answer replaces whatever the test switch assumed.
    state().consentAssumedForTest = false;
    // The answer is saved first; startReporting and stopReporting each return early when the
    // client is already in the wanted state.
    KTUserDefaults::standardUserDefaults().setBool(enabled, kEnabledKey);
    if (enabled)
        startReporting();
    else
        stopReporting();
}

bool KTCrashReporting::hasAskedForConsent()
{
    return KTUserDefaults::standardUserDefaults().boolForKey(kAskedKey);
}

void KTCrashReporting::setHasAskedForConsent(bool asked)
{
    KTUserDefaults::standardUserDefaults().setBool(asked, kAskedKey);
}

QString KTCrashReporting::endpoint()
{
    auto& endpoint = state().endpoint;
    if (!endpoint) {
        // When the environment variable is set it overrides the stored key; the chosen value is
        // kept for the rest of the process.
        endpoint = qEnvironmentVariableIsSet(kEndpointVariable)
                       ? qEnvironmentVariable(kEndpointVariable)
                       : KTUserDefaults::standardUserDefaults().stringForKey(kEndpointKey);
    }
    return *endpoint;
}

QString KTCrashReporting::releaseName()
{
    return QStringLiteral("velmora-central@%1+%2").arg(version(), build());
}

bool KTCrashReporting::isRunning()
{
    return state().client != nullptr;
}

void KTCrashReporting::startReporting()
{
    State& s = state();
    // A second start while a client runs does nothing, so callers need not check isRunning.
    if (s.client)
        return;
    // With no endpoint no client is built and isRunning stays false; every later call checks
    // again.
    if (endpoint().isEmpty()) {
        qCInfo(lcApp) << "[KTCrash] no Sentry DSN configured — crash reporting inactive";
        return;
    }
    KTCrashReportOptions options;
    options.dsn = endpoint();
    options.releaseName = releaseName();
    options.environment = QStringLiteral("production");
    options.tracesSampleRate = 0.0;
    options.enableAutoSessionTracking = true;
    options.sendDefaultPii = false;
    auto client = KTCrashReportClient::makeDefault();
    // If start fails, the local unique_ptr destroys the client and State keeps null, so a later
    // call tries again.
    if (!client->start(options))
        return;
    client->setContext(QStringLiteral("app"), {{QStringLiteral("version"), version()}, {QStringLiteral("build"), build()}});
    // Stored only after start and setContext, so isRunning is true only for a started client.
    s.client = std::move(client);
    qCInfo(lcApp).noquote() << QStringLiteral("[KTCrash] crash reporting started (release %1+%2)").arg(version(), build());
}

void KTCrashReporting::stopReporting()
{
    State& s = state();
    if (!s.client)
        return;
    // The client is closed before it is destroyed.
    s.client->close();
    s.client.reset();
    qCInfo(lcApp) << "[KTCrash] crash reporting stopped";
}

void KTCrashReporting::startIfEnabled()
{
    // Set before isEnabled below, so the variable alone turns reporting on for this run without
    // touching stored defaults.
    if (qEnvironmentVariableIsSet(kTestVariable)) {
        state().consentAssumedForTest = true;
        qCInfo(lcApp) << "[KTCrash] KTCENTRAL_SENTRY_TEST set: consent assumed for this run only";
    }
    if (isEnabled())
        startReporting();
    else
        qCInfo(lcApp) << "[KTCrash] crash reporting disabled (user has not opted in)";
}

// The window is unused; the alert goes through the shared presenter. It is skipped when consent
// was already asked or is assumed for a test, so test runs never store an answer.
void KTCrashReporting::requestConsentIfNeededFrom(QWidget* window)
{
    Q_UNUSED(window)
    if (hasAskedForConsent() || state().consentAssumedForTest)
        return;
    KTAlert alert;
    alert.messageText = tr("Help improve Velmora Rezerud?");
    alert.informativeText = tr("Velmora Rezerud can send anonymous crash reports so problems get fixed faster. No MIDI "
                               "data, setups, or personal information is included.") +
                            QStringLiteral("\n\n") + tr("You can change this at any time from the Log Reporting button.");
    alert.buttons = {tr("Send Crash Reports"), tr("Not Now")};
    // With no presenter, the asked flag stays false, so a later launch that has a presenter still
    // asks.
    if (!userCanAnswer("consent"))
        return;
    // Stored before the alert shows: a crash while it is open must not bring it back every launch.
    setHasAskedForConsent(true);
    // Button 0 is the first one listed ("Send Crash Reports") and turns reporting on; any other
    // index, "Not Now" included, stores false.
    KTAlertPresenter::present(alert, [](int button) { setIsEnabled(button == 0); });
}

void KTCrashReporting::presentSettingsFrom(QWidget* window)
{
    Q_UNUSED(window)
    const bool enabled = isEnabled();
    KTAlert alert;
    alert.messageText = tr("Crash Reporting");
    alert.informativeText =
        enabled ? tr("Crash reporting is on. Anonymous reports are sent when Velmora Rezerud crashes, so problems get "
                     "fixed faster.")
                : tr("Crash reporting is off. Turning it on sends anonymous crash reports so problems get fixed faster — "
                     "no MIDI data, setups, or personal information.");
    // The first button always toggles; its title follows the state read when the alert was built.
    alert.buttons = {enabled ? tr("Turn Off") : tr("Turn On"), tr("Cancel")};
    if (!userCanAnswer("settings"))
        return;
    KTAlertPresenter::present(alert, [](int button) {
        // The state is read again when the user answers. With the test flag set, isEnabled is
        // true, so "Turn Off" stores false and setIsEnabled clears the flag.
        if (button == 0)
            setIsEnabled(!isEnabled());
    });
}

void KTCrashReporting::runTestEventIfRequested()
{
    if (!qEnvironmentVariableIsSet(kTestVariable))
        return;
    State& s = state();
    // Without a client there is nothing to send; the log line tells why (for example "enabled=NO,
    // dsn=set").
    if (!s.client) {
        // The stored answer, not the consent the test switch assumes for this run: the line tells
        // what a normal launch would do.
        const bool stored = KTUserDefaults::standardUserDefaults().boolForKey(kEnabledKey);
        qCInfo(lcApp).noquote() << QStringLiteral("[KTCrash] test requested but reporting is not running (enabled=%1, dsn=%2)")
                                       .arg(stored ? "YES" : "NO", endpoint().isEmpty() ? "missing" : "set");
        return;
    }
    // The value "crash" ends the process; any other value sends a test message.
    if (qEnvironmentVariable(kTestVariable) == QLatin1String("crash")) {
        qCInfo(lcApp) << "[KTCrash] deliberate test crash in 1s";
        // The timer fires only once the event loop runs, one second after this call; qFatal then
        // ends the process so the reporter sees a real crash.
        QTimer::singleShot(kTestCrashDelayMs, [] { qFatal("KTCrashReporting deliberate test crash"); });
        return;
    }
    const QUuid id = s.client->captureMessage(QStringLiteral("Velmora Rezerud test event"));
    qCInfo(lcApp).noquote() << "[KTCrash] test event captured:" << KTCrashReportEnvelope::idText(id);
    // Blocks for up to kTestFlushSeconds so the event is sent before start-up goes on.
    s.client->flush(kTestFlushSeconds);
    qCInfo(lcApp) << "[KTCrash] test event flushed";
}

void KTCrashReporting::resetForTesting()
{
    State& s = state();
    if (s.client)
        s.client->close();
    // A fresh State also drops the cached endpoint and the test flag, so the next endpoint() reads
    // the environment and defaults again.
    s = State{};
}
