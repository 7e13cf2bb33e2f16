/*
 * Turns SIGINT and SIGTERM into a normal quit of the event loop. The handler only writes the
 * signal number as one byte into a nonblocking socket pair. A QSocketNotifier wakes the main loop
 * on the other end, and readSignal there calls QCoreApplication::quit once. The pair and the
 * handlers live in file-level state, and the destructor puts back the default actions before
 * closing both ends.
 */
#include "KTQuitSignals.h"

#include "VelmoraCoreMac/KTLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] written by the handler, [1] read on the main loop.
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    // Restores errno afterwards so that the code the signal interrupted sees its own value.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Async-signal-safe; a full pipe means a quit is already pending.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

}  // namespace

KTQuitSignals::KTQuitSignals(QObject* parent) : QObject(parent)
{
    // Nonblocking on both ends: the handler's write never waits, and readSignal's loop stops when
    // reading fails once the pair is empty. If this fails, no handler is installed and the signals
    // keep their default actions.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        qCWarning(lcApp()) << "[KTCentral] no quit on SIGINT/SIGTERM: socketpair failed:" << strerror(errno);
        return;
    }
    // readSignal runs on the main loop, where quit() may be called, unlike in the handler.
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &KTQuitSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

KTQuitSignals::~KTQuitSignals()
{
    if (!notifier_)
        return;
    // The default actions return before the pair is closed, so a late signal never writes to a
    // closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    // Marking the ends -1 leaves no stale descriptor numbers behind in the file-level array.
    signalPipe[0] = signalPipe[1] = -1;
}

void KTQuitSignals::readSignal()
{
    unsigned char byte = 0;
    // Drains every pending byte, but only the first signal is kept and triggers quit; a second
    // SIGINT or SIGTERM is read and ignored.
    while (::read(signalPipe[1], &byte, 1) == 1) {
        if (received_ != 0)
            continue;
        received_ = byte;
        qCInfo(lcApp()) << "[KTCentral] quitting on signal" << received_;
        QCoreApplication::quit();
    }
}
