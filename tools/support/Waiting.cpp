/*
 * Three event-loop waits that poll, pump events for a few milliseconds, then pause briefly between
 * checks.
 */
#include "Waiting.h"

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
        // Short pause so that an idle loop does not spin the CPU.
        QThread::usleep(200);
    }
    return true;
}

bool waitWhileProgressing(const std::function<bool()>& predicate, const std::function<qint64()>& progress, int stillMs)
{
    qint64 seen = progress();
    QDeadlineTimer still(stillMs);
    while (!predicate()) {
        if (const qint64 now = progress(); now != seen) {
            seen = now;
            // Any change in progress restarts the stillness deadline, so only a stall of stillMs
            // ends the wait.
            still.setRemainingTime(stillMs);
        } else if (still.hasExpired()) {
            return predicate();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

void processEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Runs for the full time regardless of what happens, ending within one pass after it elapses.
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

}  // namespace velmora::test
