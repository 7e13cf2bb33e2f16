#pragma once
// One running program per user. The first start takes a lock on a file in the user's runtime
// folder and listens on a local socket beside it; a later start finds the lock taken, asks the
// running program over the socket to bring its window forward, and ends; while the holder does not
// answer (it may be ending), the later start tries the lock again and runs once it is free. The
// kernel lets go of the lock when its holder ends, crashes included, so a lock never goes stale; a
// socket file left by a crash is removed by the next holder of the lock before it listens.
//
// The folder is $XDG_RUNTIME_DIR (Qt's runtime location): programs started with another runtime
// folder, as the tests start theirs, do not see each other.
//
// Main thread only; claim() blocks for at most a few seconds, before the window exists.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

class KTSingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        // This is the first start: it holds the lock and answers later starts.
        first,
        // Another start holds the lock and took the request to show its window.
        alreadyRunning,
        // Another start held the lock all the time a later start waits, and did not answer.
        notAnswering,
        // No lock could be taken (no runtime folder, no permission): this start runs unchecked.
        unchecked,
    };

    // How long a later start waits for the running one to listen and to answer, or to end.
    static constexpr int kAnswerWaitMs = 5000;

    explicit KTSingleInstance(const QString& folder, QObject* parent = nullptr);
    ~KTSingleInstance() override;

    // Takes the lock, or asks the holder to show its window. activationToken is the desktop's
    // permission to raise a window that this start was given ($XDG_ACTIVATION_TOKEN on Wayland),
    // passed on to the running program; empty when there is none.
    Outcome claim(const QByteArray& activationToken);

    // Called on the first start each time a later start asks, with the token it passed on.
    void setActivationHandler(std::function<void(const QByteArray& token)> handler) { handler_ = std::move(handler); }

    // After claim(): the process that holds the lock (notAnswering), or why none could be taken
    // (unchecked).
    QString detail() const { return detail_; }

    QString socketPath() const;
    QString lockPath() const;

    // $XDG_RUNTIME_DIR, or Qt's stand-in for it; empty when there is none.
    static QString runtimeFolder();

private:
    Outcome askRunningProgram(const QByteArray& activationToken, const QDeadlineTimer& deadline);
    void answerLaterStarts();

    QString folder_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<void(const QByteArray&)> handler_;
    QString detail_;
};
