#pragma once
// Opt-in crash reporting: keeps the user's answer in the user defaults, asks for it once, lets the
// user change it from the window, and starts or stops the crash-report client to match. A test
// switch in the environment sends a test event or crashes the program on purpose, so that the
// whole reporting path can be tried.
//
// The endpoint comes from SENTRY_DSN when that is set (even empty), else from the user-defaults
// setting kEndpointKey, empty unless someone sets it: without an endpoint nothing is reported.
// KTCENTRAL_SENTRY_TEST assumes consent for this run only; it never stores the user's answer.
//
// Used through its static members, on the main thread.

#include <QString>

class QWidget;

class KTCrashReporting {
public:
    static inline const QString kEnabledKey = QStringLiteral("com.velmoraapps.crashReporting.enabled");
    static inline const QString kAskedKey = QStringLiteral("com.velmoraapps.crashReporting.asked");
    static inline const QString kEndpointKey = QStringLiteral("com.velmoraapps.crashReporting.dsn");
    static constexpr const char* kEndpointVariable = "SENTRY_DSN";
    // Any value asks for a test event; "crash" for a test crash.
    static constexpr const char* kTestVariable = "KTCENTRAL_SENTRY_TEST";

    KTCrashReporting() = delete;

    // Whether the user agreed (or the test switch assumes it for this run). Setting it stores the
    // user's answer and starts or stops reporting to match.
    static bool isEnabled();
    static void setIsEnabled(bool enabled);
    // Whether the consent alert has been shown.
    static bool hasAskedForConsent();
    static void setHasAskedForConsent(bool asked);

    // Early at launch: starts reporting when the user agreed before.
    static void startIfEnabled();
    // Asks for consent once. The alert goes through the program's alert presenter (which places it
    // over window when it can); without a presenter nothing is asked and the question waits for a
    // later launch, as no one could answer it.
    static void requestConsentIfNeededFrom(QWidget* window);
    // The Log Reporting button: tells whether reporting is on and offers to switch it.
    static void presentSettingsFrom(QWidget* window);
    // Last step of launch: under the test switch, sends a test event (waiting up to 10 s for it)
    // or crashes one second later.
    static void runTestEventIfRequested();

    // True while the client runs.
    static bool isRunning();
    // The endpoint text (worked out on first use, then kept).
    static QString endpoint();
    // "velmora-central@<version>+<build>", "0" standing in for what is unknown.
    static QString releaseName();

    // Stops the client and forgets the endpoint and the test switch, as at a new launch (tests).
    static void resetForTesting();

private:
    static void startReporting();
    static void stopReporting();
};
