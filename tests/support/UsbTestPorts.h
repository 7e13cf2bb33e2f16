#pragma once
// Loop-back ports for the managers under test, so that test programs can run side by side and
// never reach a real client listening on 4699.

#include <QHostAddress>
#include <QTcpServer>

#include <cstdint>

// A port nothing listens on (bound and released at once).
inline std::uint16_t unusedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
