#pragma once
// A crash record as the fatal-signal handler leaves it (format in KTCrashSignalHandler.h), read
// back at a later start. The file sits in the user's cache folder, so its text is checked like
// any outside input: a record that does not read cleanly is refused, never half used.

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct KTCrashRecord {
    struct Mapping {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t fileOffset = 0;
        QString path;
    };

    // Larger files are not records the handler wrote.
    static constexpr qsizetype kMaxSize = 1024 * 1024;

    int signal = 0;
    QDateTime time;
    QString release;
    QList<std::uint64_t> frames;
    QList<Mapping> mappings;

    static std::optional<KTCrashRecord> parse(QByteArrayView text);

    // "SIGSEGV" and the like; "signal <n>" for others.
    QString signalName() const;
    // Each frame as "<module file name>+0x<offset into the file>" when a mapping holds it, else as
    // its bare address, innermost first.
    QStringList symbolicFrames() const;
};
