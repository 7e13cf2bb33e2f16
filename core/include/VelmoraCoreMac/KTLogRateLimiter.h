#pragma once
// Guards a log line that a peer can trigger over and over (a bad value in every configuration or
// on every control move): at most one line per interval gets through, and the next line that does
// can say how many were held back. Safe to share between threads.

#include <QString>
#include <QtGlobal>

#include <atomic>

class KTLogRateLimiter {
public:
    explicit KTLogRateLimiter(qint64 intervalMs = 1000) : intervalMs_(intervalMs) {}

    // True when a line may be written now. suppressedSinceLast, when given, receives the number of
    // lines held back since the last one that got through.
    bool allow(quint64* suppressedSinceLast = nullptr);
    // Calls write(held) when a line may be written now; held is empty or " (N more not logged)".
    template <class Write>
    void write(Write write)
    {
        quint64 held = 0;
        if (allow(&held))
            write(held ? QStringLiteral(" (%1 more not logged)").arg(held) : QString());
    }

    // Lets every limiter of the process write its next line at once: for tests that look for a
    // line an earlier test in the same process caused moments before.
    static void resetAllForTesting();

private:
    const qint64 intervalMs_;
    std::atomic<quint64> generation_{0};
    std::atomic<qint64> nextAllowedMs_{0};
    std::atomic<quint64> suppressed_{0};
};
