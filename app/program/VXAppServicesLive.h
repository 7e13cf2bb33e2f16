#pragma once
// The program's start-up and termination calls: the framework, crash reporting, Handoff and the
// platform layers of this system.

#include "VXAppServices.h"

class VXAppServicesLive : public VXAppServices {
public:
    void startCrashReportingIfEnabled() override;
    void initLogger() override;
    void moveToApplicationsFolder() override;
    KTCentralConnectionManager* connectionHub() override;
    void instantiateFramework(const QString& product, const std::optional<QString>& version, const QString& apiVersion) override;
    // Not where nobody can see them (Qt's offscreen platform): there the framework's own headless
    // answers (the default button, a cancelled save) keep clients from waiting on a dialog.
    void installPresenters(std::function<QWidget*()> window) override;
    std::unique_ptr<KTCentralWindowController> makeWindowController(QWidget* window) override;
    void startHandoff() override;
    void requestCrashReportingConsent(QWidget* window) override;
    void runCrashReportingTestEvent() override;
    void cleanUpBluetooth() override;
    void closeMIDIClients() override;
    bool continueActivity(const KTUserActivity& activity) override;
};
