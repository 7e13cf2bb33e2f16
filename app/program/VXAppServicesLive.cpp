/*
 * Implements the start-up and termination calls by forwarding each one to the shared object or
 * static entry point that performs it. Most methods are one line; the judgement lies in
 * installPresenters, which skips the interactive presenters when there is no display, and in
 * closeMIDIClients, which shuts MIDI down by releasing the shared manager.
 */
#include "VXAppServicesLive.h"

#include "AppDelegateAdditions.h"
#include "KTAlertPresenterQt.h"
#include "KTCentralWindowController.h"
#include "KTCrashReporting.h"
#include "KTFileSaveChooserQt.h"
#include "KTHandoffCoordinatorMac.h"
#include "KTMoveToApplicationsFolder.h"

#include "VelmoraCoreMac/KTCentralConnectionManager.h"
#include "VelmoraCoreMac/KTLog.h"
#include "VelmoraCoreMac/KTMIDIManager.h"
#include "VelmoraCoreMac/VXCentralBluetoothManager.h"
#include "VelmoraCoreMac/VelmoraCoreBaseMac.h"

#include <QGuiApplication>

void VXAppServicesLive::startCrashReportingIfEnabled()
{
    KTCrashReporting::startIfEnabled();
}

void VXAppServicesLive::initLogger()
{
    AppDelegateAdditions::initLogger();
}

void VXAppServicesLive::moveToApplicationsFolder()
{
    KTMoveToApplicationsFolder::offerMove();
}

KTCentralConnectionManager* VXAppServicesLive::connectionHub()
{
    return KTCentralConnectionManager::sharedInstance();
}

void VXAppServicesLive::instantiateFramework(const QString& product, const std::optional<QString>& version, const QString& apiVersion)
{
    // An absent version number reaches the framework as an empty string.
    VelmoraCoreBaseMac::instantiateWithProductToSendOut(product, version.value_or(QString()), apiVersion);
}

void VXAppServicesLive::installPresenters(std::function<QWidget*()> window)
{
    // Under the offscreen and minimal platforms no window can be shown, so neither presenter is
    // installed and the method returns after the log line.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        qCInfo(lcApp()).noquote() << "[KTCentral] no display: alerts are logged and answered with their default button,"
                                  << "files clients send are not saved";
        return;
    }
    // Both presenters keep the function rather than a widget, so each question is attached to
    // whatever window it returns when the question is asked.
    KTAlertPresenter::setShared(std::make_shared<KTAlertPresenterQt>(window));
    KTFileSaveChooser::setShared(std::make_shared<KTFileSaveChooserQt>(window));
}

std::unique_ptr<KTCentralWindowController> VXAppServicesLive::makeWindowController(QWidget* window)
{
    return std::make_unique<KTCentralWindowController>(window, KTCentralWindowController::Services::live());
}

void VXAppServicesLive::startHandoff()
{
    KTHandoffCoordinatorMac::shared()->start();
}

void VXAppServicesLive::requestCrashReportingConsent(QWidget* window)
{
    KTCrashReporting::requestConsentIfNeededFrom(window);
}

void VXAppServicesLive::runCrashReportingTestEvent()
{
    KTCrashReporting::runTestEventIfRequested();
}

void VXAppServicesLive::cleanUpBluetooth()
{
    // The Bluetooth manager may not exist at termination; the cleanup call is made only when one
    // does.
    if (VXCentralBluetoothManager* bluetooth = VXCentralBluetoothManager::sharedInstance())
        bluetooth->cleanup();
}

void VXAppServicesLive::closeMIDIClients()
{
    // The engine goes with its client: what waits in its outputs goes out first (for a moment at
    // most), then every client is deactivated and closed. Later sends find no engine and are dropped.
    KTMIDIManager::setShared(nullptr);
}

bool VXAppServicesLive::continueActivity(const KTUserActivity& activity)
{
    return KTHandoffCoordinatorMac::shared()->continueActivity(activity);
}
