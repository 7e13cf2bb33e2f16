#pragma once
// Loop-back ports for the managers under test, so that test programs can run side by side and
// never reach a real client listening on 4699.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A loop-back port nothing listens on, for as long as this object lives: a socket is bound to it
// and never listens, so connections to it are refused and no other program can take it meanwhile.
class UnusedLoopbackPort {
public:
    UnusedLoopbackPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~UnusedLoopbackPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UnusedLoopbackPort(const UnusedLoopbackPort&) = delete;
    UnusedLoopbackPort& operator=(const UnusedLoopbackPort&) = delete;

    // 0 when no port could be bound.
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};
