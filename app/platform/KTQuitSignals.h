#pragma once
// Ctrl-C (SIGINT) and SIGTERM end the program the way its Quit menu item does: the main loop ends
// and the normal termination runs. The signal handler only writes one byte to a pipe; a socket
// notifier on the main loop reads it there and asks the application to quit. A second signal while
// the quit is under way is ignored, so the termination runs once.

#include <QObject>

class QSocketNotifier;

class KTQuitSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; one instance per process, made on the main thread after the
    // application object.
    explicit KTQuitSignals(QObject* parent = nullptr);
    ~KTQuitSignals() override;

    // The signal number that asked for the quit; 0 while none did.
    int receivedSignal() const { return received_; }

private:
    void readSignal();

    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};
