// The application delegate's start-up and termination order through a recording set of services
// (with the real window controller), the layout dump, reopen, the About windows, and the end of the
// process.

#include "FakeBluetoothCentralFactory.h"
#include "FakeDesktopOpener.h"
#include "KTAboutPanel.h"
#include "KTAboutWindow.h"
#include "KTCentralWindowController.h"
#include "KTLogCapture.h"
#include "KTMIDIBackgroundWork.h"
#include "KTMainInterface.h"
#include "KTProcessEnd.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "VXAppDelegate.h"

#include "KTAdditions.h"
#include "KTCentralThroughputMeter.h"
#include "KTLabel.h"
#include "KTUserDefaults.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <sys/wait.h>

using velmora::test::waitUntil;

namespace {

// The line moveToApplicationsFolder looks for in the system log. It shows whether the logger had
// already written it when that step ran.
const QString kLaunchLine = QStringLiteral("------- App Launched -------");

// Records each call, with what the order depends on seen at that moment. It holds the process's one
// log capture; tests read the log through it.
class RecordingServices : public VXAppServices {
public:
    // Records whether the "NSApplicationCrashOnExceptions" default is set when crash reporting
    // starts. The expected sequence says "registered", so the delegate sets it before this call.
    void startCrashReportingIfEnabled() override
    {
        const bool registered = KTUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("NSApplicationCrashOnExceptions"));
        record(QStringLiteral("crash reporting start (crash on exceptions %1)").arg(registered ? "registered" : "missing"));
    }
    void initLogger() override { record(QStringLiteral("init logger")); }
    void moveToApplicationsFolder() override
    {
        // Reads the captured log at the moment of the call. "logged" therefore proves the logger
        // was initialised and wrote its launch line before this step.
        record(QStringLiteral("move to applications (launch line %1)").arg(log.systemContains(kLaunchLine) ? "logged" : "missing"));
    }
    // Hands back no hub, so the start-up sequence must carry on without one.
    KTCentralConnectionManager* connectionHub() override
    {
        record(QStringLiteral("hub read"));
        return nullptr;
    }
    void instantiateFramework(const QString& product, const std::optional<QString>& version, const QString& apiVersion) override
    {
        record(QStringLiteral("framework %1 %2 %3").arg(product, version.value_or(QStringLiteral("(none)")), apiVersion));
    }
    // Keeps the window getter so a test can check that it yields the window that was loaded.
    void installPresenters(std::function<QWidget*()> window) override
    {
        presentersWindow = std::move(window);
        record(QStringLiteral("presenters"));
    }
    // Builds the real controller, with a fake desktop opener and the shared throughput meter.
    // Ownership passes to the caller; controller is only a non-owning pointer kept for later
    // records.
    std::unique_ptr<KTCentralWindowController> makeWindowController(QWidget* window) override
    {
        record(QStringLiteral("window controller"));
        KTCentralWindowController::Services services;
        services.viewModel.throughput = KTCentralThroughputMeter::shared();
        services.desktop = std::make_shared<velmora::test::FakeDesktopOpener>();
        auto made = std::make_unique<KTCentralWindowController>(window, services);
        controller = made.get();
        return made;
    }
    void startHandoff() override
    {
        // "started" in the expected sequence means the controller's view model is running before
        // handoff begins.
        record(QStringLiteral("handoff start (window controller %1)").arg(controller && controller->viewModel()->isStarted() ? "started" : "not started"));
    }
    void requestCrashReportingConsent(QWidget* window) override
    {
        record(QStringLiteral("crash reporting consent on %1").arg(window ? window->windowTitle() : QStringLiteral("(no window)")));
    }
    void runCrashReportingTestEvent() override { record(QStringLiteral("crash reporting test")); }
    void cleanUpBluetooth() override
    {
        // The expected "stopped" means the view model has been stopped by the time Bluetooth
        // clean-up is called at termination.
        record(QStringLiteral("bluetooth clean-up (window controller %1)")
                   .arg(controller && controller->viewModel()->isStarted() ? "started" : "stopped"));
    }
    void closeMIDIClients() override { record(QStringLiteral("MIDI clients closed")); }
    // Accepts every activity, so a continuation is never refused here.
    bool continueActivity(const KTUserActivity&) override { return true; }

    void record(const QString& call) { calls << call; }

    QStringList calls;
    KTLogCapture log;
    std::function<QWidget*()> presentersWindow;
    // Non-owning; it stays null when makeWindowController is never called.
    KTCentralWindowController* controller = nullptr;
};

class AppDelegate : public ::testing::Test {
protected:
    void SetUp() override
    {
        services = std::make_shared<RecordingServices>();
        delegate = std::make_unique<VXAppDelegate>(services);
    }
    // Unsets the dump switch so a later test does not dump and exit. The About window is kept by
    // KTAboutWindow::shared() across tests, so it is hidden, not destroyed.
    void TearDown() override
    {
        qunsetenv("KTCENTRAL_DUMP_LAYOUT");
        delegate.reset();
        window.reset();
        if (QWidget* about = KTAboutWindow::shared()->window())
            about->hide();
    }

    std::shared_ptr<RecordingServices> services;
    std::unique_ptr<VXAppDelegate> delegate;
    std::unique_ptr<QMainWindow> window;
};

TEST_F(AppDelegate, StartsUpInItsOrderAndTerminatesInItsOrder)
{
    window = KTMainInterface::load(delegate.get());
    ASSERT_EQ(delegate->window(), window.get());
    delegate->applicationDidFinishLaunching();

    const QString version = KTAdditions::versionNumber().value_or(QStringLiteral("(none)"));
    // The version falls back to "(none)" exactly as the recorder does, so this line matches
    // whether or not a version number exists.
    EXPECT_EQ(services->calls, (QStringList{
                                   QStringLiteral("crash reporting start (crash on exceptions registered)"),
                                   QStringLiteral("init logger"),
                                   QStringLiteral("move to applications (launch line logged)"),
                                   QStringLiteral("hub read"),
                                   QStringLiteral("presenters"),
                                   QStringLiteral("framework Velmora Rezerud %1 2.1").arg(version),
                                   QStringLiteral("window controller"),
                                   QStringLiteral("handoff start (window controller started)"),
                                   QStringLiteral("crash reporting consent on Velmora Rezerud"),
                                   QStringLiteral("crash reporting test"),
                               }));
    EXPECT_EQ(services->presentersWindow(), window.get());
    // The controller's root fills the window's content, at least 880 x 528.
    ASSERT_TRUE(delegate->mainWindowController());
    // The content must fill at least 880 by 528, with the controller's view parented directly to
    // the central widget.
    EXPECT_TRUE(window->isVisible());
    EXPECT_GE(window->centralWidget()->width(), 880);
    EXPECT_GE(window->centralWidget()->height(), 528);
    EXPECT_EQ(delegate->mainWindowController()->contentView()->parentWidget(), window->centralWidget());

    services->calls.clear();
    // Termination records only two calls, Bluetooth clean-up before closing MIDI clients.
    delegate->applicationWillTerminate();
    EXPECT_EQ(services->calls, (QStringList{QStringLiteral("bluetooth clean-up (window controller stopped)"),
                                            QStringLiteral("MIDI clients closed")}));
}

TEST_F(AppDelegate, WithoutAWindowItSaysSoAndStartsTheRest)
{
    // No interface is loaded, so the delegate has no window.
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(services->log.systemContains(QStringLiteral("ERROR: main window outlet is nil — MainMenu connection lost")));
    EXPECT_EQ(delegate->mainWindowController(), nullptr);
    // Start-up without a window records six calls before handoff: crash reporting, logger, move,
    // hub, presenters and framework. Index 6 is therefore handoff, which shows that "window
    // controller" was never recorded.
    EXPECT_EQ(services->calls.mid(6),
              (QStringList{QStringLiteral("handoff start (window controller not started)"),
                           QStringLiteral("crash reporting consent on (no window)"), QStringLiteral("crash reporting test")}));
    // Reopen still answers true with no window to show.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    services->calls.clear();
    delegate->applicationWillTerminate();
    EXPECT_EQ(services->calls, (QStringList{QStringLiteral("bluetooth clean-up (window controller stopped)"),
                                            QStringLiteral("MIDI clients closed")}));
}

TEST_F(AppDelegate, TheDumpSwitchReadsAsThePlatformReadsABoolean)
{
    // From these cases: after leading spaces, an initial Y or T counts as true, and so does an
    // integer with a non-zero digit after an optional sign. "+0009" and "-1" are true; "000",
    // "-0", "x1" and blanks are false.
    for (const char* yes : {"YES", "true", "1", "7", "  y", "+0009", "-1", "Truly"})
        EXPECT_TRUE(VXAppDelegate::readsAsTrue(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"NO", "0", "false", "", "000", "  ", "x1", "-0"})
        EXPECT_FALSE(VXAppDelegate::readsAsTrue(QString::fromLatin1(no))) << no;
}

TEST_F(AppDelegate, TheLayoutDumpLogsTheTreeAndEndsTheLoopWithStatusZero)
{
    qputenv("KTCENTRAL_DUMP_LAYOUT", "YES");
    window = KTMainInterface::load(delegate.get());
    KTLogCapture& log = services->log;
    std::optional<int> exitStatus;
    // The handler replaces the real process exit, so the dump's exit status is captured instead of
    // ending the test.
    delegate->setExitHandler([&](int status) { exitStatus = status; });
    delegate->applicationDidFinishLaunching();
    // The dump runs later on the event loop, so the test polls until an exit status arrives, up to
    // the limit of 20000.
    ASSERT_TRUE(waitUntil([&] { return exitStatus.has_value(); }, 20000));
    EXPECT_EQ(exitStatus, 0);

    const QStringList lines = log.systemLines();
    // The root line is a QWidget at x 0 with whole-number frame values, written as {{x, y}, {w,
    // h}}.
    const qsizetype first = lines.indexOf(QRegularExpression(QStringLiteral("^QWidget \\{\\{0, \\d+\\}, \\{\\d+, \\d+\\}\\}$")));
    ASSERT_GE(first, 0) << lines.join(QLatin1Char('\n')).toStdString();
    // Its first child is indented two spaces and sits at the origin.
    EXPECT_TRUE(lines.value(first + 1).startsWith(QStringLiteral("  QWidget {{0, 0}, {")));
    // The wordmark: content view, controller root, chrome bar, brand row, label.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("        KTLabel {{")) && line.endsWith(QStringLiteral("}} text='Velmora Rezerud'"));
    }));

    // Depth 2 gives four spaces; a null view is written as "(null)" with an all-zero frame.
    EXPECT_EQ(VXAppDelegate::dumpLine(nullptr, 2), QStringLiteral("    (null) {{0, 0}, {0, 0}}"));
}

TEST_F(AppDelegate, ReopenBringsTheWindowBack)
{
    window = KTMainInterface::load(delegate.get());
    window->show();
    // After hiding, a reopen with no visible windows must show the window again.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    window->hide();
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AppDelegate, TheAboutWindowIsBuiltOnceAndPlacedOverTheMainWindow)
{
    // 330 is the horizontal centre: 100 + (880 − 420) / 2. The top is 188, above the vertical
    // centre of 228.
    EXPECT_EQ(KTAboutWindow::originRelativeTo(QRect(100, 100, 880, 556), QSize(420, 300)), QPoint(330, 188));

    struct Version {
        std::optional<QString> version, build;
        QString expected;
    };
    // The build is shown only with a version and only when it is not empty. Without a version the
    // line is just "Version", even when a build exists.
    for (const Version& row : std::vector<Version>{{QStringLiteral("3.1"), QStringLiteral("57"), QStringLiteral("Version 3.1 (57)")},
                                                    {QStringLiteral("3.1"), std::nullopt, QStringLiteral("Version 3.1")},
                                                    {QStringLiteral("3.1"), QString(), QStringLiteral("Version 3.1")},
                                                    {std::nullopt, std::nullopt, QStringLiteral("Version")},
                                                    {std::nullopt, QStringLiteral("57"), QStringLiteral("Version")}})
        EXPECT_EQ(KTAboutWindow::versionLine(row.version, row.build), row.expected);
    EXPECT_EQ(KTAboutPanel::versionText(QStringLiteral("3.1"), QStringLiteral("57")), QStringLiteral("Version 3.1 (57)"));
    EXPECT_EQ(KTAboutPanel::versionText(std::nullopt, QStringLiteral("57")), QStringLiteral("Version"));

    window = KTMainInterface::load(delegate.get());
    window->setGeometry(100, 100, 880, 556);
    window->show();
    // The About item is the first action of the menu bar's first menu.
    QAction* about = window->menuBar()->actions().first()->menu()->actions().first();
    EXPECT_EQ(about->text(), QStringLiteral("About Velmora Rezerud"));
    about->trigger();
    QWidget* shown = KTAboutWindow::shared()->window();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->size(), QSize(420, 300));
    EXPECT_EQ(shown->frameGeometry().topLeft(),
              KTAboutWindow::originRelativeTo(window->frameGeometry(), shown->frameGeometry().size()));
    const auto* line = shown->findChild<KTLabel*>(QStringLiteral("versionLine"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), KTAboutWindow::versionLine(KTAdditions::versionNumber(), KTAdditions::buildNumber()));
    // The bundle must give a three-part version and a build number without a leading zero.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Version \\d+\\.\\d+\\.\\d+ \\([1-9]\\d*\\)$")).match(line->text()).hasMatch())
        << line->text().toStdString();

    // Closed and asked for again: the same window, placed again.
    shown->close();
    // Moving the main window makes the second placement differ from the first, so re-placing is
    // actually tested.
    window->move(200, 150);
    delegate->didSelectAbout();
    // Asking again reuses the same window object rather than building a new one.
    EXPECT_EQ(KTAboutWindow::shared()->window(), shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->frameGeometry().topLeft(),
              KTAboutWindow::originRelativeTo(window->frameGeometry(), shown->frameGeometry().size()));
}

// Run twice: as the test, it starts this program again with its standard output in a file; as the
// child, it counts a MIDI thread as kept in its library by a server that does not answer, hands
// lines to the log's standard-output writer and ends as the program does then.
TEST(ProcessEnd, WhileMIDIWorkIsPendingItEndsAtOnceWithTheLastLinesWritten)
{
    // Set only in the child run, so one test body serves as both parent and child.
    constexpr const char* kChildVariable = "VELMORA_TEST_PROCESS_END_CHILD";
    constexpr int kLines = 200;
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        // Keeps MIDI work counted as pending for the rest of the child's run.
        const KTMIDIBackgroundWork::Scope stuck;
        for (int line = 1; line <= kLines; ++line)
            KTLog::standardOutput(QStringLiteral("line %1").arg(line));
        // Must end the process with status 7. std::exit(3) is reached only if this call returns.
        KTProcessEnd::endAtOnceWhileMIDIWorkIsPending(7);
        std::exit(3);
    }
    QTemporaryFile output;
    ASSERT_TRUE(output.open());
    // Runs this same test in a child process with its standard output sent to the temporary file,
    // allowing 60000 for it to end.
    const auto status = velmora::test::runTestInChildProcess(
        "ProcessEnd.WhileMIDIWorkIsPendingItEndsAtOnceWithTheLastLinesWritten", kChildVariable, 60000, output.handle());
    ASSERT_TRUE(status) << "the child did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "the child died of signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 7) << "3: it did not end at once";

    // The child's test framework wrote to the same file; the log's lines are those that start so.
    QFile written(output.fileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QStringList lines;
    // Only the log's own lines start with "line ", which separates them from the child test
    // framework's output.
    for (const QByteArray& line : written.readAll().split('\n')) {
        if (line.startsWith("line "))
            lines.append(QString::fromUtf8(line));
    }
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.size(), kLines);
    EXPECT_EQ(lines.last(), QStringLiteral("line %1").arg(kLines));
}

}  // namespace
