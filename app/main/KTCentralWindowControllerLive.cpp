// The window's collaborators in the program: the framework's shared objects, the Handoff
// coordinator, crash reporting and the desktop.

#include "KTCentralWindowController.h"

#include "KTCrashReporting.h"
#include "KTDesktopOpener.h"
#include "KTHandoffCoordinatorMac.h"

#include "VelmoraCoreMac/FileManagerExtensions.h"
#include "VelmoraCoreMac/KTCentralConnectionManager.h"
#include "VelmoraCoreMac/KTCentralThroughputMeter.h"
#include "VelmoraCoreMac/VXCentralBluetoothManager.h"

#include <QDir>

// The bluetooth manager and the hub are wrapped in lambdas, so their shared instances are fetched
// each time the lambda is called, not when the services are built.
KTCentralWindowController::Services KTCentralWindowController::Services::live()
{
    Services services;
    services.viewModel.bluetoothManager = [] { return VXCentralBluetoothManager::sharedInstance(); };
    // Unlike the lambdas, the throughput meter and the desktop opener are taken now, as the shared
    // objects themselves.
    services.viewModel.throughput = KTCentralThroughputMeter::shared();
    services.viewModel.handoffUserDidDisconnect = [] { KTHandoffCoordinatorMac::shared()->userDidDisconnect(); };
    services.hub = [] { return KTCentralConnectionManager::sharedInstance(); };
    // The caller passes the window the settings are presented from.
    services.presentCrashReportingSettings = [](QWidget* window) { KTCrashReporting::presentSettingsFrom(window); };
    services.desktop = KTDesktopOpener::shared();
    // The caches folder comes as a URL, so it is turned into a local path before CentralLogs.log
    // is appended.
    services.logFilePath = QDir(Extensions::cachesURL().toLocalFile()).filePath(QStringLiteral("CentralLogs.log"));
    return services;
}
