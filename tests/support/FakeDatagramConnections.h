#pragma once
// While one of these is alive, every KTDatagramConnection made (the local-network probe's) is a
// fake that records what it is asked and lets the test report its states:
//
//     FakeDatagramConnections udp;
//     service.requestLocalNetworkAccess();
//     udp.connections()[0]->report(KTDatagramConnection::State::waiting);
//     EXPECT_EQ(udp.connections()[0]->sent(), QList<QByteArray>{"Hello Cruel World!"});

#include "KTDatagramConnection.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace velmora::test {

class FakeDatagramConnection : public KTDatagramConnection {
public:
    FakeDatagramConnection(const QString& host, std::uint16_t port) : host_(host), port_(port) {}

    QString host() const override { return host_; }
    std::uint16_t port() const override { return port_; }
    void start(StateHandler handler) override
    {
        started_ = true;
        handler_ = std::move(handler);
    }
    void send(const QByteArray& datagram) override { sent_.append(datagram); }
    void cancel() override { cancelled_ = true; }

    // Calls the state handler as the system would.
    void report(State state)
    {
        if (handler_)
            handler_(state);
    }
    bool started() const { return started_; }
    bool cancelled() const { return cancelled_; }
    QList<QByteArray> sent() const { return sent_; }

private:
    QString host_;
    std::uint16_t port_;
    StateHandler handler_;
    bool started_ = false;
    bool cancelled_ = false;
    QList<QByteArray> sent_;
};

class FakeDatagramConnections {
public:
    FakeDatagramConnections();
    ~FakeDatagramConnections();
    FakeDatagramConnections(const FakeDatagramConnections&) = delete;
    FakeDatagramConnections& operator=(const FakeDatagramConnections&) = delete;

    // Every connection made, in order; kept alive here after their owner lets them go.
    QList<std::shared_ptr<FakeDatagramConnection>> connections() const { return *made_; }

private:
    std::shared_ptr<QList<std::shared_ptr<FakeDatagramConnection>>> made_;
};

}  // namespace velmora::test
