#include "KTSingleInstance.h"

#include "VelmoraCoreMac/KTLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr const char* kBaseName = "velmora-rezerud";
// A later start sends "show <token>\n" and the running one answers "ok\n".
constexpr QByteArrayView kShowRequest = "show";
constexpr QByteArrayView kAnswer = "ok\n";
// More than any request; a peer that sends this much without a line end is cut off.
constexpr qint64 kLongestRequest = 4096;
// Between attempts to take the lock or reach its holder.
constexpr unsigned long kConnectRetryMs = 50;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

KTSingleInstance::KTSingleInstance(const QString& folder, QObject* parent) : QObject(parent), folder_(folder)
{
}

KTSingleInstance::~KTSingleInstance()
{
    if (server_) {
        server_->close();
        QLocalServer::removeServer(socketPath());
    }
    // Closing the file lets go of the lock.
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString KTSingleInstance::runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString KTSingleInstance::socketPath() const
{
    return QDir(folder_).filePath(QLatin1String(kBaseName) + QLatin1String(".socket"));
}

QString KTSingleInstance::lockPath() const
{
    return QDir(folder_).filePath(QLatin1String(kBaseName) + QLatin1String(".lock"));
}

KTSingleInstance::Outcome KTSingleInstance::claim(const QByteArray& activationToken)
{
    if (folder_.isEmpty()) {
        detail_ = QStringLiteral("there is no runtime folder ($XDG_RUNTIME_DIR)");
        return Outcome::unchecked;
    }
    const QDeadlineTimer deadline(kAnswerWaitMs);
    const QByteArray lockFile = QFile::encodeName(lockPath());
    for (;;) {
        lockFd_ = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd_ < 0) {
            detail_ = QStringLiteral("cannot open %1: %2").arg(lockPath(), errnoText());
            return Outcome::unchecked;
        }
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0)
            break;
        const int error = errno;
        char holder[32] = {};
        [[maybe_unused]] const ssize_t read = ::pread(lockFd_, holder, sizeof holder - 1, 0);
        ::close(lockFd_);
        lockFd_ = -1;
        if (error != EWOULDBLOCK) {
            errno = error;
            detail_ = QStringLiteral("cannot lock %1: %2").arg(lockPath(), errnoText());
            return Outcome::unchecked;
        }
        detail_ = QString::fromLatin1(holder).trimmed();
        const Outcome asked = askRunningProgram(activationToken, deadline);
        if (asked == Outcome::alreadyRunning || deadline.hasExpired())
            return asked;
        // No answer yet: the holder may have taken the lock a moment ago and not listen yet, or be
        // ending, its main loop done while its termination runs (closing a JACK output alone can
        // take seconds) with the lock and the socket still held. The lock is tried again.
        QThread::msleep(kConnectRetryMs);
    }

    // The holder's process number, for the message of a later start that gets no answer.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(lockFd_, 0) != 0 || ::pwrite(lockFd_, pid.constData(), static_cast<size_t>(pid.size()), 0) < 0)
        qCWarning(lcApp).noquote() << "cannot write the process number into" << lockPath() << ":" << errnoText();

    // Whatever socket is there was left by a holder that ended without removing it.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        qCWarning(lcApp).noquote() << "a second start cannot reach this one: cannot listen on" << socketPath() << ":"
                                   << server_->errorString();
        return Outcome::first;
    }
    connect(server_, &QLocalServer::newConnection, this, &KTSingleInstance::answerLaterStarts);
    return Outcome::first;
}

// One attempt: notAnswering when the holder does not listen, or takes the request but ends or lets
// the deadline pass without answering.
KTSingleInstance::Outcome KTSingleInstance::askRunningProgram(const QByteArray& activationToken, const QDeadlineTimer& deadline)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return Outcome::notAnswering;
    QByteArray request = kShowRequest.toByteArray();
    if (!activationToken.isEmpty())
        request += ' ' + QByteArray(activationToken).replace('\n', ' ');
    socket.write(request + '\n');
    socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    while (!socket.canReadLine() && !deadline.hasExpired()
           && socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
    }
    return socket.canReadLine() && socket.readLine() == kAnswer ? Outcome::alreadyRunning : Outcome::notAnswering;
}

void KTSingleInstance::answerLaterStarts()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kLongestRequest)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine().trimmed();
            if (line != kShowRequest && !line.startsWith(kShowRequest.toByteArray() + ' ')) {
                qCWarning(lcApp).noquote() << "a second start sent a request this program does not know; ignored";
                socket->abort();
                return;
            }
            socket->write(kAnswer.data(), kAnswer.size());
            socket->disconnectFromServer();
            qCInfo(lcApp) << "[KTCentral] a second start asked for the window";
            if (handler_)
                handler_(line.mid(kShowRequest.size()).trimmed());
        });
    }
}
