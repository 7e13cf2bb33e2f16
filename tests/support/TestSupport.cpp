#include "TestSupport.h"

#include "KTUserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

namespace velmora::test {

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

void processEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

QByteArray hex(const char* text)
{
    QByteArray compact(text);
    compact.replace(' ', QByteArray());
    return QByteArray::fromHex(compact);
}

void prepareTestProcess()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KTUserDefaults::useTemporaryStoreForTesting();
}

}  // namespace velmora::test

// Sanitizer builds: every test program prints a stack for undefined behaviour. (Read by the runtime
// before main; harmless in plain builds, where nothing calls it.)
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}
