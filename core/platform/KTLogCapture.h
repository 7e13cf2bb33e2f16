#pragma once
// Log capture for tests: the framework's system-log messages and standard-output lines, kept while
// a capture is alive. Not exported: tests link the framework's objects directly.

#include "KTLog.h"

#include <QStringList>

// While alive, keeps a copy of every system-log message and standard-output line of the process.
// One capture at a time; messages still reach their usual destination.
class KTLogCapture {
public:
    KTLogCapture();
    ~KTLogCapture();
    KTLogCapture(const KTLogCapture&) = delete;
    KTLogCapture& operator=(const KTLogCapture&) = delete;

    QStringList systemLines() const;
    QStringList standardOutputLines() const;
    bool systemContains(const QString& fragment) const;
    void clear();
};
