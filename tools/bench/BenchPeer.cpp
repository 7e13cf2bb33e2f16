#include "BenchPeer.h"

#include "FrameEncoding.h"
#include "PlistFixtures.h"
#include "UsbClientFixtures.h"
#include "Waiting.h"

#include "VelmoraCoreMac/VXCordlinkServerConnectionManager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::bench {

BenchPeer::BenchPeer()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address's port is left at zero, so bind lets the system pick one and getsockname reads
    // it back. If any step fails the listener is closed, isListening reports false and the
    // framework is not pointed anywhere.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        stopListening();
        return;
    }
    VXCordlinkServerConnectionManager::setLocalIPv4Port(ntohs(address.sin_port));
}

BenchPeer::~BenchPeer()
{
    if (connection_ >= 0)
        ::close(connection_);
    stopListening();
}

void BenchPeer::stopListening()
{
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

bool BenchPeer::acceptFramework(int timeoutMs)
{
    if (listener_ < 0)
        return false;
    const bool accepted = velmora::test::waitUntil(
        [&] {
            // The listener is non-blocking, so accept4 returns -1 at once while no connection is
            // pending, and waitUntil tries again until the time-out.
            connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            return connection_ >= 0;
        },
        timeoutMs);
    if (accepted) {
        // Frames go out as written, as a client app's do.
        const int on = 1;
        ::setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return accepted;
}

void BenchPeer::describe(const char* uniqueIdentifier)
{
    using namespace velmora::test;
    send(encodeFrame(kClientDescriptionFrame, 0, clientDescription(usbClientRecord(QStringLiteral("2.1"), QString::fromLatin1(uniqueIdentifier)))));
}

void BenchPeer::send(const QByteArray& bytes)
{
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    // Partial writes advance next until all bytes are out. EINTR and EAGAIN retry at once,
    // spinning while the socket buffer is full; any other error or a zero return drops the rest.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
    while (left > 0 && connection_ >= 0) {
        const ssize_t wrote = ::send(connection_, next, static_cast<std::size_t>(left), MSG_NOSIGNAL);
        if (wrote < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (wrote <= 0)
            return;
        next += wrote;
        left -= wrote;
    }
}

void BenchPeer::drain()
{
    char buffer[4096];
    // MSG_DONTWAIT makes recv return at once when nothing is pending, ending the loop; a closed
    // peer ends it too.
    while (connection_ >= 0 && ::recv(connection_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace velmora::bench
