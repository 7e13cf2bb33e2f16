/*
 * Keeps the process-wide opener in a function-local static. shared() creates the Linux backend on
 * first use, and setShared swaps in another. Setting null makes the next shared() build a fresh
 * Linux backend.
 */
#include "KTDesktopOpenerLinux.h"

#include "VelmoraCoreMac/KTLog.h"

#include <QDesktopServices>
#include <QProcess>

namespace {

std::shared_ptr<KTDesktopOpener>& sharedOpener()
{
    // Function-local, so it is created on first use and not at static initialization.
    static std::shared_ptr<KTDesktopOpener> opener;
    return opener;
}

}  // namespace

std::shared_ptr<KTDesktopOpener> KTDesktopOpener::shared()
{
    std::shared_ptr<KTDesktopOpener>& opener = sharedOpener();
    if (!opener)
        opener = std::make_shared<KTDesktopOpenerLinux>();
    return opener;
}

void KTDesktopOpener::setShared(std::shared_ptr<KTDesktopOpener> opener)
{
    sharedOpener() = std::move(opener);
}

bool KTDesktopOpenerLinux::openURL(const QUrl& url)
{
    // An invalid URL is refused without logging and without reaching the desktop.
    if (!url.isValid())
        return false;
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened)
        qCInfo(lcApp()) << "[KTCentral] no program opened a" << url.scheme() << "link";
    return opened;
}

bool KTDesktopOpenerLinux::startProgram(const QString& program, const QStringList& arguments)
{
    const bool started = QProcess::startDetached(program, arguments);
    if (!started)
        qCInfo(lcApp()) << "[KTCentral] could not start" << program;
    return started;
}
