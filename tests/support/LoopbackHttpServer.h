#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: listens on a port of its own (bound to port 0
// and held for its lifetime), keeps every request it receives and answers each with the status and
// headers the test sets. One request per connection is enough for the clients under test; the
// server closes the connection after its answer.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace velmora::test {

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    // Header names in lower case.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

class LoopbackHttpServer : public QObject {
    Q_OBJECT

public:
    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    bool isListening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>"
    QByteArray origin() const;

    // The answer to every following request; 200 with no extra header at first.
    void setResponse(int status, QMap<QByteArray, QByteArray> headers = {});

    QList<HttpRequest> requests() const { return requests_; }

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);

    QTcpServer server_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    QList<HttpRequest> requests_;
    int status_ = 200;
    QMap<QByteArray, QByteArray> responseHeaders_;
};

}  // namespace velmora::test
