// The program's entry: the application object, the main window and menu bar, the delegate that
// starts everything once the main loop runs, and the normal termination on Quit, on closing the
// window, on Ctrl-C and on SIGTERM.

#include "KTApplicationIcon.h"
#include "KTFonts.h"
#include "KTMainInterface.h"
#include "KTQuitSignals.h"
#include "VXAppDelegate.h"
#include "VXAppServicesLive.h"

#include "VelmoraCoreMac/KTAdditions.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VelmoraApps"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora Rezerud"));
    QCoreApplication::setApplicationVersion(KTAdditions::versionNumber().value_or(QString()));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora-rezerud"));
    QApplication::setWindowIcon(KTApplicationIcon::make());
    registerMetropolisFonts();

    KTQuitSignals quitSignals;
    VXAppDelegate delegate(std::make_shared<VXAppServicesLive>());
    const std::unique_ptr<QMainWindow> window = KTMainInterface::load(&delegate);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, &VXAppDelegate::applicationWillTerminate);
    // "Finished launching": the first turn of the main loop.
    QTimer::singleShot(0, &delegate, &VXAppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}
