#pragma once
// The calls that start-up and termination make to the rest of the program, gathered in one
// interface so that the application delegate fixes their order and a test can record it. The
// program uses VXAppServicesLive (the framework, crash reporting, Handoff, the platform layers);
// tests a recording fake.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KTCentralConnectionManager;
class KTCentralWindowController;
struct KTUserActivity;
class QWidget;

class VXAppServices {
public:
    virtual ~VXAppServices() = default;

    // Crash reporting starts when the user agreed at an earlier launch.
    virtual void startCrashReportingIfEnabled() = 0;
    // The logging hook of the program's extensions.
    virtual void initLogger() = 0;
    // The offer to move the program into an applications folder; returns when nothing moves.
    virtual void moveToApplicationsFolder() = 0;
    // The connection hub as it is now.
    virtual KTCentralConnectionManager* connectionHub() = 0;
    // The framework's entry.
    virtual void instantiateFramework(const QString& product, const std::optional<QString>& version, const QString& apiVersion) = 0;
    // The alert presenter and save panel the framework shows its questions with, attached to the
    // window the function gives at the time.
    virtual void installPresenters(std::function<QWidget*()> window) = 0;
    // The controller of the main window's content.
    virtual std::unique_ptr<KTCentralWindowController> makeWindowController(QWidget* window) = 0;
    virtual void startHandoff() = 0;
    // Asks once for consent to send crash reports, over the window when there is one.
    virtual void requestCrashReportingConsent(QWidget* window) = 0;
    // A test report when the environment asks for one.
    virtual void runCrashReportingTestEvent() = 0;
    // Stops a scan and cancels every Bluetooth LE link (termination).
    virtual void cleanUpBluetooth() = 0;
    // Closes every MIDI client, its outputs and inputs, once the last message is sent (termination):
    // a client left open at exit stalls a JACK server that runs its clients in step.
    virtual void closeMIDIClients() = 0;
    // An activity the client app handed over; true when it was taken.
    virtual bool continueActivity(const KTUserActivity& activity) = 0;
};
