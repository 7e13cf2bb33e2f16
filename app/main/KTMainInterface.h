#pragma once
// The program's main window and menu bar, built in code: the application menu with "About Velmora
// Rezerud" (the delegate's didSelectAbout) and "Quit"; the main window becomes the delegate's
// window outlet. There is no "Check for Updates" item: the package manager updates the program.

#include <QMainWindow>

#include <memory>

class VXAppDelegate;

namespace KTMainInterface {

std::unique_ptr<QMainWindow> load(VXAppDelegate* delegate);

}  // namespace KTMainInterface
