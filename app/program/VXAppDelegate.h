#pragma once
// The program's application delegate: brings the system up in a fixed order once the main loop
// runs (user defaults, crash reporting, the launch line, the framework, the main window, Handoff,
// the crash-report consent and test), puts the window controller's content into the main window,
// offers a layout dump for design checks (KTCENTRAL_DUMP_LAYOUT), stops the live parts at
// termination and shows the About window.
//
// The main window is its outlet, set by the code that builds the menu bar and window
// (KTMainInterface); without one it logs an error and runs without a window.
//
// Main thread only.

#include "VXAppServices.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class KTCentralWindowController;
struct KTUserActivity;

class VXAppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kLaunchLine = "------- App Launched -------\n";
    static constexpr const char* kMissingWindowLine = "ERROR: main window outlet is nil — MainMenu connection lost";
    static constexpr const char* kProductName = "Velmora Rezerud";
    static constexpr const char* kAPIVersion = "2.1";
    static constexpr int kContentWidth = 880;
    static constexpr int kContentHeight = 528;
    static constexpr int kLayoutDumpDelayMs = 1500;

    explicit VXAppDelegate(std::shared_ptr<VXAppServices> services, QObject* parent = nullptr);
    ~VXAppDelegate() override;

    // The outlet.
    QMainWindow* window() const { return window_; }
    void setWindow(QMainWindow* window) { window_ = window; }
    KTCentralWindowController* mainWindowController() const { return mainWindowController_.get(); }
    // How the layout dump ends the program (the main loop's exit by default; tests record it).
    void setExitHandler(std::function<void(int status)> handler) { exitHandler_ = std::move(handler); }

    // The start-up sequence; run once, when the main loop first turns.
    void applicationDidFinishLaunching();
    // Restyles the main window, creates its controller and shows it.
    void setupMainWindow();
    // One log line for the view, then its child views depth first.
    void dumpView(QWidget* view, int depth);
    // The controller stops, Bluetooth LE is cleaned up, then every MIDI client is closed; the rest
    // ends with the process.
    void applicationWillTerminate();
    // Brings the main window back; always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool continueUserActivity(const KTUserActivity& activity);
    // The About menu item.
    void didSelectAbout();

    // The platform's text-to-Boolean rule: after leading white space, an optional sign and zeros,
    // true when it begins with Y, y, T, t or a digit 1 to 9.
    static bool readsAsTrue(const QString& text);
    // "<indent><class> {{x, y}, {w, h}}[ text='...']" for one view (a null view has a zero frame).
    static QString dumpLine(const QWidget* view, int depth);

private:
    std::shared_ptr<VXAppServices> services_;
    QPointer<QMainWindow> window_;
    std::unique_ptr<KTCentralWindowController> mainWindowController_;
    std::function<void(int status)> exitHandler_ = [](int status) { QCoreApplication::exit(status); };
};
