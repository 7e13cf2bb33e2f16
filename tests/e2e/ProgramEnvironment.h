#pragma once
// The environment for a run of the program's own binary that touches nothing of the machine's
// user: settings, caches, the runtime folder (where a running instance is found) and the usbmuxd
// socket all live in the test's folder, and no test or preview mode is inherited.

#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace velmora::test {

inline QProcessEnvironment privateProgramEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("USBMUXD_SOCKET_ADDRESS"), QStringLiteral("UNIX:") + home.filePath(QStringLiteral("usbmuxd")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    // A QTemporaryDir is the user's alone (mode 0700), as a runtime folder must be.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.remove(QStringLiteral("KTCENTRAL_PREVIEW_STATE"));
    environment.remove(QStringLiteral("KTCENTRAL_DUMP_LAYOUT"));
    environment.remove(QStringLiteral("KTCENTRAL_SENTRY_TEST"));
    return environment;
}

}  // namespace velmora::test
