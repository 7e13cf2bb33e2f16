#include "BenchSupport.h"

#include "KTLog.h"
#include "KTUserDefaults.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace velmora::bench {

void prepareProcess()
{
    static const bool prepared = [] {
        KTUserDefaults::useTemporaryStoreForTesting();
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "velmora_bench";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        return true;
    }();
    (void)prepared;
}

long residentKilobytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * 4 : 0;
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
