#include "BenchSupport.h"

#include "VelmoraCoreMac/KTLog.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace velmora::bench {

void prepareProcess()
{
    static const bool prepared = [] {
        // Settings, the usbmuxd socket and the system bus all in a folder of this run: the framework
        // keeps its settings there, finds no usbmuxd (it looks for the socket once a second; the
        // loop-back channel works without it) and no Bluetooth LE adapter, as on a machine without them.
        static QTemporaryDir folder;
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + folder.filePath(QStringLiteral("usbmuxd"))).toLocal8Bit());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder.filePath(QStringLiteral("system_bus_socket"))).toLocal8Bit());
        ensureApplication();
        return true;
    }();
    (void)prepared;
}

StdoutRedirect::StdoutRedirect(bool stalledPipe)
{
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    if (stalledPipe) {
        int ends[2];
        if (::pipe(ends) == 0) {
            readEnd_ = ends[0];
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[1]);
            return;
        }
    }
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
}

StdoutRedirect::~StdoutRedirect()
{
    std::thread drain;
    if (readEnd_ >= 0) {
        // Unblock the writer thread, then let it finish into /dev/null.
        drain = std::thread([fd = readEnd_] {
            char buffer[65536];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        });
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    KTLog::flushStandardOutput();
    if (drain.joinable()) {
        drain.join();
        ::close(readEnd_);
    }
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}

}  // namespace velmora::bench
