// window-pictures PROGRAM FOLDER: runs on an X display (tools/window-pictures starts Xvfb for it).
// Starts the program once in each design preview and once in a live session, where it plays a
// client app on the loop-back channel that sends a configuration and then keeps moving a control,
// and writes a PNG of the program's window for each: preview-1a.png ... preview-1e.png, live.png.
// The program's MIDI source is on a private JACK server, and its settings and caches in a
// temporary folder, so nothing of the machine's own is touched.
//
// Each program run has a JACK server of its own: the program leaves its JACK client open when it
// quits, and the test server runs its clients in step (-S) with a long timeout, so the next
// program's client would wait on the dead one and its window would not come up.

#include "ClientMessageFixtures.h"
#include "FramePeer.h"
#include "JackServer.h"
#include "KTDeviceFrameHeader.h"
#include "TestSupport.h"
#include "UsbClientFixtures.h"

#include <QDir>
#include <QFile>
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

// The X window of the program's main window, 0 until it is mapped: the largest top-level window
// of that title (the program has hidden helper windows of the same title).
WId findWindow()
{
    QProcess query;
    query.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!query.waitForFinished(5000) || query.exitCode() != 0)
        return 0;
    const QString text = QString::fromUtf8(query.readAllStandardOutput());
    const QRegularExpression line(QStringLiteral("(0x[0-9a-fA-F]+) \"%1\": .* (\\d+)x(\\d+)\\+").arg(kWindowTitle));
    WId found = 0;
    qint64 largest = 100 * 100;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const qint64 area = match.captured(2).toLongLong() * match.captured(3).toLongLong();
        if (area > largest) {
            largest = area;
            found = match.captured(1).toULongLong(nullptr, 16);
        }
    }
    return found;
}

class ProgramRun {
public:
    ProgramRun(const QString& program, const QTemporaryDir& home, quint16 loopbackPort, const QString& preview)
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
        // Asked before: the crash-report consent alert would cover the window.
        QDir(home.path()).mkpath(QStringLiteral("config/VelmoraApps"));
        QFile settings(home.filePath(QStringLiteral("config/VelmoraApps/Velmora Rezerud.conf")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[General]\ncom.velmoraapps.crashReporting.asked=true\n");
        settings.close();
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, {});
    }

    ~ProgramRun()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(20000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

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

bool previewPicture(const QString& program, const QDir& folder, const QString& preview)
{
    QTemporaryDir home;
    // Held open and never answered: previews show the design's own content.
    QTcpServer silentClientApp;
    JackServer jack;
    if (!home.isValid() || !silentClientApp.listen(QHostAddress::LocalHost, 0) || !startJack(jack))
        return false;
    ProgramRun run(program, home, silentClientApp.serverPort(), preview);
    WId window = 0;
    if (!run.waitForWindow(&window)) {
        std::cerr << "window-pictures: no window for preview " << preview.toStdString() << "\n";
        return false;
    }
    processEventsFor(kSettleMs);
    return writePicture(window, folder.filePath(QStringLiteral("preview-%1.png").arg(preview)));
}

bool livePicture(const QString& program, const QDir& folder)
{
    QTemporaryDir home;
    QTcpServer clientApp;
    JackServer jack;
    if (!home.isValid() || !clientApp.listen(QHostAddress::LocalHost, 0) || !startJack(jack))
        return false;
    ProgramRun run(program, home, clientApp.serverPort(), QString());
    WId window = 0;
    if (!run.waitForWindow(&window)) {
        std::cerr << "window-pictures: no window for the live session\n";
        return false;
    }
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
    return writePicture(window, folder.filePath(QStringLiteral("live.png")));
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
    QDir folder(QString::fromLocal8Bit(argv[2]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::cerr << "window-pictures: cannot make " << argv[2] << "\n";
        return 1;
    }
    bool ok = true;
    for (const char* preview : {"1a", "1b", "1c", "1d", "1e"})
        ok = previewPicture(program, folder, QString::fromLatin1(preview)) && ok;
    ok = livePicture(program, folder) && ok;
    return ok ? 0 : 1;
}
