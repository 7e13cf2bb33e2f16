// window-pictures PROGRAM FOLDER: runs on an X display (tools/window-pictures starts Xvfb for it).
// Takes every picture twice, once without a window manager (FOLDER/no-wm) and once under openbox
// (FOLDER/openbox):
// - preview-1a.png ... preview-1e.png: the program's window in each design preview;
// - live.png: the window in a live session, where this tool plays a client app on the loop-back
//   channel that sends a configuration and then keeps moving a control;
// - consent-alert.png, menu-open.png, about.png: the whole screen at the first launch (the
//   crash-report consent alert over the window), with the application menu open, and with the
//   About window open (chosen from that menu with the keyboard).
// The program's MIDI source is on a private JACK server, and its settings and caches in a
// temporary folder, so nothing of the machine's own is touched.
//
// Each program run has a JACK server of its own: the program leaves its JACK client open when it
// quits, and the test server runs its clients in step (-S) with a long timeout, so the next
// program's client would wait on the dead one and its window would not come up.
//
// Whole-screen pictures are one GetImage of the root window. (xwd -root is no judge of what is on
// screen here: Qt gives each window a colormap of its own, and xwd's reader for screens with more
// than one colormap returns black for a window that lies wholly over another one, such as a
// dialog over the main window, while the screen itself shows it.)

#include "ClientMessageFixtures.h"
#include "FramePeer.h"
#include "JackServer.h"
#include "KTDeviceFrameHeader.h"
#include "TestSupport.h"
#include "UsbClientFixtures.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <iostream>
#include <memory>

using velmora::test::FramePeer;
using velmora::test::JackServer;
using velmora::test::processEventsFor;
using velmora::test::waitUntil;

namespace {

const QString kWindowTitle = QStringLiteral("Velmora Rezerud");
// Time for the window to draw after it is mapped, and for the meter to settle in the live session.
constexpr int kSettleMs = 1500;
constexpr int kLiveSettleMs = 3000;

struct TopWindow {
    WId id = 0;
    QSize size;
};

// The mapped windows titled title, at any depth of the window tree (a window manager puts each
// one inside a frame of its own). The program has hidden helper windows of the main window's
// title, 1 x 1.
QList<TopWindow> windowsTitled(const QString& title)
{
    QProcess query;
    query.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!query.waitForFinished(5000) || query.exitCode() != 0)
        return {};
    const QString text = QString::fromUtf8(query.readAllStandardOutput());
    const QRegularExpression line(
        QStringLiteral("(0x[0-9a-fA-F]+) \"%1\": .* (\\d+)x(\\d+)\\+").arg(QRegularExpression::escape(title)));
    QList<TopWindow> found;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QSize size(match.captured(2).toInt(), match.captured(3).toInt());
        if (size.width() * size.height() > 100 * 100)
            found.append({match.captured(1).toULongLong(nullptr, 16), size});
    }
    return found;
}

// The program's main window, 0 until it is mapped: the largest window of its title.
WId findWindow()
{
    WId found = 0;
    qint64 largest = 0;
    for (const TopWindow& window : windowsTitled(kWindowTitle)) {
        const qint64 area = qint64(window.size.width()) * window.size.height();
        if (area > largest) {
            largest = area;
            found = window.id;
        }
    }
    return found;
}

// A run of a command line tool; true when it ended well.
bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Asks a process to end and waits for it; kills it when it does not.
void stopProcess(QProcess& process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// openbox for one round of pictures; it ends with the object.
class WindowManager {
public:
    bool start()
    {
        process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // Running once it has claimed the screen: the root then names its check window.
        return waitUntil([this] {
            QProcess query;
            query.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            return process_.state() == QProcess::Running && query.waitForFinished(5000) &&
                   query.readAllStandardOutput().contains("window id");
        }, 20000);
    }

    ~WindowManager() { stopProcess(process_, 10000); }

private:
    QProcess process_;
};

class ProgramRun {
public:
    ProgramRun(const QString& program, const QTemporaryDir& home, quint16 loopbackPort, const QString& preview,
               bool consentAsked = true)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("KTCENTRAL_MIDI_API"), QStringLiteral("jack"));
        environment.insert(QStringLiteral("KTCENTRAL_USB_LOOPBACK_PORT"), QString::number(loopbackPort));
        environment.insert(QStringLiteral("USBMUXD_SOCKET_ADDRESS"), QStringLiteral("UNIX:") + home.filePath(QStringLiteral("usbmuxd")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        // Its own runtime folder: a program the user runs meanwhile would take this start for a second one.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.remove(QStringLiteral("KTCENTRAL_DUMP_LAYOUT"));
        environment.remove(QStringLiteral("KTCENTRAL_SENTRY_TEST"));
        if (preview.isEmpty())
            environment.remove(QStringLiteral("KTCENTRAL_PREVIEW_STATE"));
        else
            environment.insert(QStringLiteral("KTCENTRAL_PREVIEW_STATE"), preview);
        // Asked before, unless the alert is the picture: it would cover the window.
        if (consentAsked) {
            QDir(home.path()).mkpath(QStringLiteral("config/VelmoraApps"));
            QFile settings(home.filePath(QStringLiteral("config/VelmoraApps/Velmora Rezerud.conf")));
            if (settings.open(QIODevice::WriteOnly))
                settings.write("[General]\ncom.velmoraapps.crashReporting.asked=true\n");
            settings.close();
        }
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, {});
    }

    ~ProgramRun() { stopProcess(process_, 20000); }

    bool waitForWindow(WId* window)
    {
        return waitUntil([&] { return process_.state() == QProcess::Running && (*window = findWindow()) != 0; }, 30000);
    }

private:
    QProcess process_;
};

bool startJack(JackServer& jack)
{
    if (jack.start())
        return true;
    std::cerr << "window-pictures: " << jack.errorString().toStdString() << "\n";
    return false;
}

// window 0: the whole screen.
bool writePicture(WId window, const QString& path)
{
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
    if (picture.isNull() || !picture.save(path)) {
        std::cerr << "window-pictures: could not write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << " (" << picture.width() << " x " << picture.height() << ")\n";
    return true;
}

// One program run with all it needs of its own: settings and caches, a client app listening on the
// loop-back channel (held open and never answered unless a picture plays one), and a JACK server.
class Session {
public:
    // Starts the program and waits for its main window; says what failed, naming the picture.
    bool open(const QString& program, const QString& preview, bool consentAsked, const QString& picture)
    {
        if (!home_.isValid() || !clientApp.listen(QHostAddress::LocalHost, 0) || !startJack(jack_))
            return false;
        run_ = std::make_unique<ProgramRun>(program, home_, clientApp.serverPort(), preview, consentAsked);
        if (!run_->waitForWindow(&window)) {
            std::cerr << "window-pictures: no window for " << picture.toStdString() << "\n";
            return false;
        }
        return true;
    }

    QTcpServer clientApp;
    WId window = 0;

private:
    QTemporaryDir home_;
    JackServer jack_;
    // Declared last: the program ends before its server and folder go.
    std::unique_ptr<ProgramRun> run_;
};

bool previewPicture(const QString& program, const QDir& folder, const QString& preview)
{
    const QString name = QStringLiteral("preview-%1.png").arg(preview);
    Session session;
    if (!session.open(program, preview, true, name))
        return false;
    processEventsFor(kSettleMs);
    return writePicture(session.window, folder.filePath(name));
}

bool livePicture(const QString& program, const QDir& folder)
{
    Session session;
    if (!session.open(program, QString(), true, QStringLiteral("live.png")))
        return false;
    QTcpServer& clientApp = session.clientApp;
    // The program reaches the client app every 2 s until it is there.
    if (!waitUntil([&] { return clientApp.hasPendingConnections(); }, 30000)) {
        std::cerr << "window-pictures: the program did not reach the client app\n";
        return false;
    }
    FramePeer peer(std::unique_ptr<QIODevice>(clientApp.nextPendingConnection()));
    QVariantMap record = velmora::test::usbClientRecord(QStringLiteral("2.1"), QStringLiteral("WINDOW-PICTURES"));
    record.insert(QStringLiteral("connectionName"), QStringLiteral("Tamsel's iPad Pro"));
    record.insert(QStringLiteral("productID"), QStringLiteral("Velmora"));
    record.insert(QStringLiteral("version"), QStringLiteral("5.0"));
    record.insert(QStringLiteral("osVersion"), QStringLiteral("17.2"));
    peer.sendFrame(KTDeviceFrameType::kDeviceInfo, 0, velmora::test::clientDescription(record));
    if (!waitUntil([&] { return !peer.framesOfType(KTDeviceFrameType::kCentralInfo).isEmpty(); }, 20000)) {
        std::cerr << "window-pictures: the program did not answer the client app\n";
        return false;
    }
    peer.sendFrame(KTDeviceFrameType::kSyncData, 0, velmora::test::oneControlConfiguration());

    // A finger moving the control back and forth, 100 values a second.
    int step = 0;
    QTimer finger;
    QObject::connect(&finger, &QTimer::timeout, [&] {
        const int position = static_cast<int>(std::lround(255.5 + 255.5 * std::sin(step++ * 0.15)));
        peer.sendFrame(KTDeviceFrameType::kRangeData, 0, velmora::test::rangePacket({{1, position}}));
    });
    finger.start(10);
    processEventsFor(kLiveSettleMs);
    return writePicture(session.window, folder.filePath(QStringLiteral("live.png")));
}

bool consentAlertPicture(const QString& program, const QDir& folder)
{
    Session session;
    if (!session.open(program, QString(), false, QStringLiteral("consent-alert.png")))
        return false;
    // The alert bears the program's name too, and is smaller than the main window.
    if (!waitUntil([] { return windowsTitled(kWindowTitle).size() >= 2; }, 20000)) {
        std::cerr << "window-pictures: the consent alert did not show\n";
        return false;
    }
    processEventsFor(kSettleMs);
    return writePicture(0, folder.filePath(QStringLiteral("consent-alert.png")));
}

// The application menu open, then the About window chosen from it.
bool menuAndAboutPictures(const QString& program, const QDir& folder)
{
    Session session;
    if (!session.open(program, QStringLiteral("1c"), true, QStringLiteral("menu-open.png")))
        return false;
    processEventsFor(kSettleMs);
    // The menu bar's first title sits at the window's top left.
    if (!runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(session.window),
                                             QStringLiteral("30"), QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("1")})) {
        std::cerr << "window-pictures: xdotool could not click the menu bar\n";
        return false;
    }
    processEventsFor(kSettleMs);
    const bool menu = writePicture(0, folder.filePath(QStringLiteral("menu-open.png")));
    // The first item is About.
    if (!runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}) ||
        !waitUntil([] { return !windowsTitled(QStringLiteral("About Velmora Rezerud")).isEmpty(); }, 20000)) {
        std::cerr << "window-pictures: the About window did not show\n";
        return false;
    }
    processEventsFor(kSettleMs);
    return writePicture(0, folder.filePath(QStringLiteral("about.png"))) && menu;
}

bool allPictures(const QString& program, const QDir& folder)
{
    bool ok = true;
    for (const char* preview : {"1a", "1b", "1c", "1d", "1e"})
        ok = previewPicture(program, folder, QString::fromLatin1(preview)) && ok;
    ok = livePicture(program, folder) && ok;
    ok = consentAlertPicture(program, folder) && ok;
    ok = menuAndAboutPictures(program, folder) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: window-pictures PROGRAM FOLDER (on an X display)\n";
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    bool ok = true;
    for (const bool withWindowManager : {false, true}) {
        const QString name = withWindowManager ? QStringLiteral("openbox") : QStringLiteral("no-wm");
        if (!folder.mkpath(name)) {
            std::cerr << "window-pictures: cannot make " << folder.filePath(name).toStdString() << "\n";
            return 1;
        }
        WindowManager windowManager;
        if (withWindowManager && !windowManager.start()) {
            std::cerr << "window-pictures: openbox did not start\n";
            ok = false;
            continue;
        }
        ok = allPictures(program, QDir(folder.filePath(name))) && ok;
    }
    return ok ? 0 : 1;
}
