#include "VXAppDelegate.h"

#include "KTAboutWindow.h"
#include "KTCentralWindowController.h"
#include "KTWindowPlacement.h"
#include "KTLabel.h"
#include "KTPalette.h"

#include "VelmoraCoreMac/KTAdditions.h"
#include "VelmoraCoreMac/KTLog.h"
#include "VelmoraCoreMac/KTUserDefaults.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QTimer>

namespace {

QString number(double value)
{
    return QString::number(value, 'g', 12);
}

}  // namespace

VXAppDelegate::VXAppDelegate(std::shared_ptr<VXAppServices> services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
}

VXAppDelegate::~VXAppDelegate() = default;

void VXAppDelegate::applicationDidFinishLaunching()
{
    // Kept from the platform this program came from; nothing reads it on Linux, where an uncaught
    // exception ends the program anyway.
    KTUserDefaults::standardUserDefaults().registerDefaults({{QStringLiteral("NSApplicationCrashOnExceptions"), true}});
    services_->startCrashReportingIfEnabled();
    services_->initLogger();
    qCInfo(lcApp()).noquote() << kLaunchLine;
    services_->moveToApplicationsFolder();
    // Read once and dropped: before the entry there is no hub.
    (void)services_->connectionHub();
    // Before anything the framework starts could ask the user something.
    services_->installPresenters([window = window_] { return static_cast<QWidget*>(window.data()); });
    services_->instantiateFramework(QString::fromLatin1(kProductName), KTAdditions::versionNumber(), QString::fromLatin1(kAPIVersion));
    setupMainWindow();
    services_->startHandoff();
    services_->requestCrashReportingConsent(window_);
    services_->runCrashReportingTestEvent();
}

void VXAppDelegate::setupMainWindow()
{
    if (!window_) {
        qCCritical(lcApp()).noquote() << kMissingWindowLine;
        return;
    }

    // The system keeps its decorations (no transparent title bar here); the content below them is
    // black, and the window controller lets the user drag the window by its background.
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    // The menu bar sits on the same black: its titles need a light colour to be seen. (Menus are
    // windows of their own and keep the system's colours.)
    if (auto* menuBar = qobject_cast<QMenuBar*>(window_->menuWidget())) {
        QPalette menuPalette = menuBar->palette();
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            menuPalette.setColor(role, KTPalette::textPrimary());
        menuBar->setPalette(menuPalette);
    }

    QWidget* content = window_->centralWidget();
    if (!content) {
        content = new QWidget;
        window_->setCentralWidget(content);
    }

    mainWindowController_ = services_->makeWindowController(window_);
    mainWindowController_->placeContentIn(content, QSize(kContentWidth, kContentHeight));

    mainWindowController_->start();

    // The smallest size: 880 x 528 of content below the menu bar, unless what is shown needs more.
    window_->resize(window_->minimumSizeHint());
    KTWindowPlacement::centerOnScreen(window_);
    window_->show();
    window_->raise();
    window_->activateWindow();

    if (readsAsTrue(qEnvironmentVariable("KTCENTRAL_DUMP_LAYOUT"))) {
        QTimer::singleShot(kLayoutDumpDelayMs, this, [this] {
            if (window_) {
                QWidget* root = window_->centralWidget();
                // Pending layout requests first, so the frames are the ones on screen.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                dumpView(root, 0);
            }
            exitHandler_(0);
        });
    }
}

bool VXAppDelegate::readsAsTrue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    if (i >= text.size())
        return false;
    const QChar first = text.at(i);
    return first == QLatin1Char('Y') || first == QLatin1Char('y') || first == QLatin1Char('T') || first == QLatin1Char('t') ||
           (first >= QLatin1Char('1') && first <= QLatin1Char('9'));
}

QString VXAppDelegate::dumpLine(const QWidget* view, int depth)
{
    const QRect frame = view ? view->geometry() : QRect();
    const QString className = view ? QString::fromLatin1(view->metaObject()->className()) : QStringLiteral("(null)");
    QString line = QStringLiteral("  ").repeated(depth) + className +
                   QStringLiteral(" {{%1, %2}, {%3, %4}}")
                       .arg(number(view ? frame.x() : 0), number(view ? frame.y() : 0), number(view ? frame.width() : 0),
                            number(view ? frame.height() : 0));
    if (const auto* label = qobject_cast<const KTLabel*>(view))
        line += QStringLiteral(" text='%1'").arg(label->text());
    else if (const auto* field = qobject_cast<const QLineEdit*>(view))
        line += QStringLiteral(" text='%1'").arg(field->text());
    return line;
}

void VXAppDelegate::dumpView(QWidget* view, int depth)
{
    qCInfo(lcApp()).noquote() << dumpLine(view, depth);
    if (!view)
        return;
    for (QObject* child : view->children()) {
        auto* subview = qobject_cast<QWidget*>(child);
        if (subview && !subview->isWindow())
            dumpView(subview, depth + 1);
    }
}

void VXAppDelegate::applicationWillTerminate()
{
    if (mainWindowController_)
        mainWindowController_->stop();
    services_->cleanUpBluetooth();
    // Last: nothing is sent after this.
    services_->closeMIDIClients();
}

bool VXAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!window_)
        return true;
    if (hasVisibleWindows) {
        window_->raise();
    } else {
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    return true;
}

bool VXAppDelegate::continueUserActivity(const KTUserActivity& activity)
{
    return services_->continueActivity(activity);
}

void VXAppDelegate::didSelectAbout()
{
    KTAboutWindow::shared()->showRelativeTo(window_);
}
