/*
 * Builds the main window in code, with an empty central widget and one application menu. About is
 * wired to the delegate and Quit to the application, and the window is handed to the delegate
 * before it is returned to the caller.
 */
#include "KTMainInterface.h"

#include "KTCentralText.h"
#include "VXAppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

std::unique_ptr<QMainWindow> KTMainInterface::load(VXAppDelegate* delegate)
{
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(KTCentralText("Velmora Rezerud"));
    window->setCentralWidget(new QWidget);

    QMenu* application = window->menuBar()->addMenu(KTCentralText("Velmora Rezerud"));
    QAction* about = application->addAction(KTCentralText("About Velmora Rezerud"));
    // The menu roles let Qt move these items into the platform's own application menu where one
    // exists.
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, delegate, &VXAppDelegate::didSelectAbout);
    application->addSeparator();
    QAction* quit = application->addAction(KTCentralText("Quit Velmora Rezerud"));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence::Quit);
    // The connection is queued, so quitting starts after the menu's trigger has returned rather
    // than inside it.
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    // The delegate gets a raw pointer, while the returned unique_ptr keeps ownership.
    delegate->setWindow(window.get());
    return window;
}
