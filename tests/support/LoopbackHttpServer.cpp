/*
 * Serves HTTP/1.1 on the loopback interface for tests. Data is collected per connection until one
 * whole request (headers plus a Content-Length body) has arrived. That request is parsed and
 * stored, and answered with the status and headers set by the test, after which the connection is
 * closed. Buffers are keyed by socket and removed either once the request is answered or when the
 * socket disconnects.
 */
#include "LoopbackHttpServer.h"

#include <QTcpSocket>

namespace velmora::test {

namespace {

// Bodies larger than this are not what the clients under test send; the connection is dropped.
constexpr qsizetype kMaxRequestSize = 4 * 1024 * 1024;

}  // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    // Port 0 lets the system choose a free port, which port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

QByteArray LoopbackHttpServer::origin() const
{
    return "http://127.0.0.1:" + QByteArray::number(port());
}

void LoopbackHttpServer::setResponse(int status, QMap<QByteArray, QByteArray> headers)
{
    status_ = status;
    responseHeaders_ = std::move(headers);
}

void LoopbackHttpServer::onConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Parented to the server, so sockets still open are deleted along with it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Drops a partial request left by a client that hung up before finishing it.
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadable(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    if (buffer.size() > kMaxRequestSize) {
        // Over 4 MiB without a complete request, the connection is dropped with no answer.
        socket->abort();
        return;
    }
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    HttpRequest request;
    // Splitting on '\n' leaves each line ending in '\r', which trimmed() removes, both from the
    // request line and from each header.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a colon, or starting with one, are skipped. A header name repeated later
        // replaces the earlier value.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // With no Content-Length header the body is empty, and the request is complete as soon as the
    // blank line arrives.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The body starts 4 bytes after the header end, past "\r\n\r\n". With headerEnd = 40 and a
    // length of 10, it waits for 54 bytes.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    requests_.append(request);
    // Bytes past the body are discarded; only one request per connection is read.
    buffers_.remove(socket);

    // The reason phrase is always "Status", whatever the code, and the answer never has a body.
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status_) + " Status\r\nContent-Length: 0\r\nConnection: close\r\n";
    for (auto it = responseHeaders_.cbegin(); it != responseHeaders_.cend(); ++it)
        answer += it.key() + ": " + it.value() + "\r\n";
    answer += "\r\n";
    socket->write(answer);
    socket->disconnectFromHost();
}

}  // namespace velmora::test
