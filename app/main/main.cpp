// The program's entry: the command line, the one-instance check, the application object, the main
// window and menu bar, the delegate that starts everything once the main loop runs, and the normal
// termination on Quit, on closing the window, on Ctrl-C and on SIGTERM.

#include "KTApplicationIcon.h"
#include "KTCommandLine.h"
#include "KTFonts.h"
#include "KTMainInterface.h"
#include "KTProcessEnd.h"
#include "KTQuitSignals.h"
#include "KTSingleInstance.h"
#include "VXAppDelegate.h"
#include "VXAppServicesLive.h"

#include "VelmoraCoreMac/KTAdditions.h"
#include "VelmoraCoreMac/KTLog.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

// A later start's request: the window comes back as on the desktop's "reopen", then the window
// system is asked to activate it (granted where the desktop allows it; the token the later start
// was given lets a Wayland compositor grant it).
void showWindowAgain(VXAppDelegate& delegate, const QByteArray& activationToken)
{
    QMainWindow* window = delegate.window();
    if (!window)
        return;
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    delegate.applicationShouldHandleReopen(window->isVisible());
    window->activateWindow();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("VelmoraApps"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora Rezerud"));
    QCoreApplication::setApplicationVersion(KTAdditions::versionNumber().value_or(QString()));
    if (const std::optional<int> status = KTCommandLine::answer(argc, argv))
        return *status;

    QApplication application(argc, argv);

    // Before anything of the program exists: a second start must not publish a second MIDI source
    // nor try the loop-back port beside the first.
    KTSingleInstance instance(KTSingleInstance::runtimeFolder());
    switch (instance.claim(qgetenv("XDG_ACTIVATION_TOKEN"))) {
    case KTSingleInstance::Outcome::first:
        break;
    case KTSingleInstance::Outcome::alreadyRunning:
        std::fputs("Velmora Rezerud is already running; it was asked to bring its window to the front.\n", stderr);
        return 0;
    case KTSingleInstance::Outcome::notAnswering:
    {
        const QString holder = instance.detail().isEmpty() ? QString() : QStringLiteral(" (process %1)").arg(instance.detail());
        std::fprintf(stderr, "Velmora Rezerud is already running%s but does not answer; end it to start a new one.\n",
                     qPrintable(holder));
        return 1;
    }
    case KTSingleInstance::Outcome::unchecked:
        qCWarning(lcApp).noquote() << "cannot make sure that only one Velmora Rezerud runs:" << instance.detail();
        break;
    }

    QGuiApplication::setDesktopFileName(QStringLiteral("velmora-rezerud"));
    QApplication::setWindowIcon(KTApplicationIcon::make());
    registerMetropolisFonts();

    KTQuitSignals quitSignals;
    VXAppDelegate delegate(std::make_shared<VXAppServicesLive>());
    const std::unique_ptr<QMainWindow> window = KTMainInterface::load(&delegate);
    instance.setActivationHandler([&delegate](const QByteArray& token) { showWindowAgain(delegate, token); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, &VXAppDelegate::applicationWillTerminate);
    // "Finished launching": the first turn of the main loop.
    QTimer::singleShot(0, &delegate, &VXAppDelegate::applicationDidFinishLaunching);
    const int status = QApplication::exec();
    KTProcessEnd::endAtOnceWhileMIDIWorkIsPending(status);
    return status;
}
