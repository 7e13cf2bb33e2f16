#include "BenchSupport.h"

#include "KTLog.h"
#include "KTUserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace velmora::bench {

void prepareProcess()
{
    static const bool prepared = [] {
        KTUserDefaults::useTemporaryStoreForTesting();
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
