/*
 * A QObject, so that its socket can be its child and it can be passed as the context of its
 * dispatched reports. It keeps host and port as given, the handler from start(), and a flag that
 * stops sends and repeated cancel reports.
 */
#pragma once
// KTDatagramConnection over QUdpSocket, for loop-back hosts only (see KTDatagramConnection).

#include "KTDatagramConnection.h"

#include <QObject>
#include <QPointer>

class QUdpSocket;

class KTUdpDatagramConnection : public QObject, public KTDatagramConnection {
public:
    KTUdpDatagramConnection(const QString& host, std::uint16_t port);
    ~KTUdpDatagramConnection() override;

    QString host() const override { return host_; }
    std::uint16_t port() const override { return port_; }
    void start(StateHandler handler) override;
    void send(const QByteArray& datagram) override;
    void cancel() override;

private:
    void report(State state);

    QString host_;
    std::uint16_t port_;
    StateHandler handler_;
    QUdpSocket* socket_ = nullptr;
    bool cancelled_ = false;
};
