/*
 * Builds the About window once, on its first showRelativeTo, and keeps it behind the shared
 * instance. build() makes a parentless top-level widget filled by AboutContent, whose child stack
 * holds the icon, the three labels and the link button and is positioned by hand in resizeEvent
 * instead of by a layout. showRelativeTo places the window before and after showing it, then
 * raises and activates it. The version line and the icon are fixed at build time.
 */
#include "KTAboutWindow.h"

#include "KTButton.h"
#include "KTCentralText.h"
#include "KTDesktopOpener.h"
#include "KTFonts.h"
#include "KTLabel.h"
#include "KTPalette.h"
#include "KTWindowPlacement.h"

#include "VelmoraCoreMac/KTAdditions.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The content: the window background, the stack centred 8 below the middle, and a drag anywhere
// on the background moves the window.
class AboutContent : public QWidget {
public:
    explicit AboutContent(QWidget* parent) : QWidget(parent) {}

    QWidget* stack = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // At least 32 from either side.
        const QSize hint = stack->sizeHint();
        // Example: in the 420-wide window the stack is at most 356 wide; a 300-wide hint gives x =
        // (420 - 300) / 2 = 60.
        const int width = std::min(hint.width(), this->width() - 64);
        // Example: a 300-high window and a 240-high hint give y = (300 - 240) / 2 + 8 = 38.
        stack->setGeometry((this->width() - width) / 2, (height() - hint.height()) / 2 + 8, width, hint.height());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KTPalette::windowBackground());
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Where the platform cannot move the window, startSystemMove returns false and the press
        // goes on to the base class.
        if (event->button() == Qt::LeftButton && window()->windowHandle() && window()->windowHandle()->startSystemMove())
            return;
        QWidget::mousePressEvent(event);
    }
};

// The application icon at 84 x 84 with corners of radius 16 clipped away.
QPixmap roundedIcon(qreal devicePixelRatio)
{
    const int side = 84;
    // Sized in device pixels: at a ratio of 2.0 it is 168 x 168, and the stored ratio makes it
    // paint as 84 x 84.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    const QIcon icon = QApplication::windowIcon();
    // Without a window icon the label shows an empty transparent square of the same size.
    if (icon.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), 16, 16);
    painter.setClipPath(clip);
    painter.drawPixmap(QRect(0, 0, side, side), icon.pixmap(QSize(side, side), devicePixelRatio));
    return pixmap;
}

}  // namespace

KTAboutWindow* KTAboutWindow::shared()
{
    static KTAboutWindow* const instance = new KTAboutWindow;
    return instance;
}

QString KTAboutWindow::versionLine(const std::optional<QString>& version, const std::optional<QString>& build)
{
    // An empty version counts as unknown, and the build is then ignored.
    if (!version || version->isEmpty())
        return KTCentralText("Version");
    // An empty build drops the parentheses, unlike KTAboutPanel::versionText, which prints "()".
    if (build && !build->isEmpty())
        return KTCentralFormat("Version %@ (%@)", {*version, *build});
    return KTCentralFormat("Version %@", {*version});
}

QPoint KTAboutWindow::originRelativeTo(const QRect& parentFrame, const QSize& size)
{
    // Example: a parent frame at (100, 100), 800 x 600, and a 420 x 300 window give x = 100 + 400
    // - 210 = 290 and y = 100 + 300 - 150 - 40 = 210.
    return QPoint(parentFrame.x() + parentFrame.width() / 2 - size.width() / 2,
                  parentFrame.y() + parentFrame.height() / 2 - size.height() / 2 - 40);
}

void KTAboutWindow::build()
{
    // Parentless, so it is its own top-level window and outlives any main window.
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(KTCentralText("About Velmora Rezerud"));
    window->setFixedSize(kWidth, kHeight);
    // Closing hides it; the next About request shows the same window.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, KTPalette::windowBackground());
    window->setPalette(palette);

    auto* content = new AboutContent(window);
    // This layout only makes the content fill the window; the stack inside is not in a layout.
    auto* fill = new QVBoxLayout(window);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(content);

    auto* icon = new QLabel;
    icon->setFixedSize(84, 84);
    // Rendered at the ratio the window has now; it is not rendered again for later screen changes.
    icon->setPixmap(roundedIcon(window->devicePixelRatioF()));

    KTLabel* title = makeLabel(KTCentralText("Velmora Rezerud"), metropolisFont(QFont::Bold, 22), KTPalette::textPrimary(), Qt::AlignHCenter);
    KTLabel* subtitle =
        makeLabel(KTCentralText("MIDI Connection Suite"), metropolisFont(QFont::Medium, 13), KTPalette::textBody(), Qt::AlignHCenter);
    KTLabel* version = makeLabel(versionLine(KTAdditions::versionNumber(), KTAdditions::buildNumber()),
                                 monospacedSystemFont(12, QFont::Medium), KTPalette::textTertiary(), Qt::AlignHCenter);
    // Gives the version label a name it can be looked up by with findChild.
    version->setObjectName(QStringLiteral("versionLine"));

    auto* link = new KTButton;
    link->setTitle(KTCentralText(kWebsiteTitle));
    link->setStyle(KTButton::Style::plainText{KTPalette::scanAccent()});
    link->setTitleFont(metropolisFont(QFont::Medium, 11));
    link->updateAppearance();
    connect(link, &KTButton::clicked, this, &KTAboutWindow::openWebsite);

    // Must be set before the content receives its first resize event, since resizeEvent uses the
    // stack unchecked.
    content->stack = new QWidget(content);
    auto* stack = new QVBoxLayout(content->stack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addSpacing(16);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    stack->addSpacing(8);
    stack->addWidget(subtitle, 0, Qt::AlignHCenter);
    stack->addSpacing(14);
    stack->addWidget(version, 0, Qt::AlignHCenter);
    stack->addSpacing(18);
    stack->addWidget(link, 0, Qt::AlignHCenter);

    // Assigned last; showRelativeTo builds only while window_ is null, so build() runs once unless
    // the widget is destroyed.
    window_ = window;
}

void KTAboutWindow::showRelativeTo(QWidget* parent)
{
    if (!window_)
        build();
    // Placed before it shows, and again once shown, when the frame around it is known.
    auto place = [this, parent = QPointer<QWidget>(parent)] {
        if (parent)
            window_->move(originRelativeTo(parent->frameGeometry(), window_->frameGeometry().size()));
        else
            KTWindowPlacement::centerOnScreen(window_);
    };
    place();
    window_->show();
    place();
    window_->raise();
    // Also brings an already visible window back to the front.
    window_->activateWindow();
}

void KTAboutWindow::openWebsite()
{
    const QUrl url(QString::fromLatin1(kWebsite));
    // The address is a constant; an invalid URL opens nothing.
    if (url.isValid())
        KTDesktopOpener::shared()->openURL(url);
}
