/*
 * Creates datagram connections and implements the UDP one. make() returns the test override's
 * connection when one is set, and a KTUdpDatagramConnection otherwise. That connection opens a
 * QUdpSocket only for a loop-back host. It reports its state through report() on a later turn and
 * sends nothing once cancelled.
 */
#include "KTUdpDatagramConnection.h"

#include "KTDispatch.h"
#include "KTLog.h"

#include "KTTestOverride.h"

#include <QHostAddress>
#include <QUdpSocket>

namespace {

KTTestOverride<KTDatagramConnection::Maker>& datagramTestMaker()
{
    static KTTestOverride<KTDatagramConnection::Maker> maker;
    return maker;
}

}  // namespace

std::shared_ptr<KTDatagramConnection> KTDatagramConnection::make(const QString& host, std::uint16_t port)
{
    // The override is read on every call, so one set through setMakerForTesting applies to the
    // next make().
    if (const Maker maker = datagramTestMaker().get())
        return maker(host, port);
    return std::make_shared<KTUdpDatagramConnection>(host, port);
}

void KTDatagramConnection::setMakerForTesting(Maker maker)
{
    datagramTestMaker().set(std::move(maker));
}

KTUdpDatagramConnection::KTUdpDatagramConnection(const QString& host, std::uint16_t port) : host_(host), port_(port)
{
}

KTUdpDatagramConnection::~KTUdpDatagramConnection() = default;

void KTUdpDatagramConnection::start(StateHandler handler)
{
    handler_ = std::move(handler);
    const QHostAddress address(host_);
    // A host that is not a loop-back address, including a name QHostAddress cannot parse, fails
    // without ever making a socket.
    if (!address.isLoopback()) {
        qCDebug(lcMidi).noquote() << "UDP to" << host_ << "is not opened: nothing is sent off this machine";
        report(State::failed);
        return;
    }
    // Parented to this object, so the socket is deleted with it.
    socket_ = new QUdpSocket(this);
    // For UDP, connectToHost only fixes the peer so that write() needs no address; ready is
    // reported at once.
    socket_->connectToHost(address, port_);
    report(State::ready);
}

void KTUdpDatagramConnection::send(const QByteArray& datagram)
{
    // Before start, or after a failed start, there is no socket and the datagram is dropped
    // without a word.
    if (socket_ && !cancelled_)
        socket_->write(datagram);
}

void KTUdpDatagramConnection::cancel()
{
    // A second cancel reports nothing more.
    if (cancelled_)
        return;
    cancelled_ = true;
    if (socket_)
        socket_->abort();
    report(State::cancelled);
}

void KTUdpDatagramConnection::report(State state)
{
    // Heard on a later turn, as a handler that starts or cancels connections expects.
    KTDispatch::async(this, [this, state] {
        // handler_ is read when the dispatched call runs, not when report() is called.
        if (handler_)
            handler_(state);
    });
}
