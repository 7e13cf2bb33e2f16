#pragma once
// A UDP "connection" to one host and port: started with a handler that hears its states, it sends
// whole datagrams. The local-network probe is its only user.
//
// The Linux backend (KTUdpDatagramConnection) sends only to loop-back addresses: to any other host
// it reports failed and sends nothing, since this system asks no permission for the local network
// and nothing of ours goes off the machine unasked. Tests put their own in with setMakerForTesting.
// Main thread only; the handler is called on the main thread, never from within start().

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class KTDatagramConnection {
public:
    // The states a connection goes through; waiting means it has no path to the host yet.
    enum class State { setup, waiting, preparing, ready, failed, cancelled };
    using StateHandler = std::function<void(State state)>;
    using Maker = std::function<std::shared_ptr<KTDatagramConnection>(const QString& host, std::uint16_t port)>;

    static std::shared_ptr<KTDatagramConnection> make(const QString& host, std::uint16_t port);
    // Every connection made afterwards comes from maker; an empty maker brings the backend back.
    static void setMakerForTesting(Maker maker);

    virtual ~KTDatagramConnection() = default;

    virtual QString host() const = 0;
    virtual std::uint16_t port() const = 0;
    virtual void start(StateHandler handler) = 0;
    // One complete datagram.
    virtual void send(const QByteArray& datagram) = 0;
    // Ends the connection; the handler hears cancelled.
    virtual void cancel() = 0;
};
