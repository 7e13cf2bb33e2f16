/*
 * Gives each fuzz program its shared helpers: posted Qt events are drained after an input, input
 * is split at a separator string, two dictionaries are printed as JSON for a failed comparison,
 * and a failed check prints its condition and aborts. LLVMFuzzerInitialize runs once, before any
 * input, and sets up the process-wide state these helpers rely on.
 */
#include "FuzzSupport.h"

#include "KTUserDefaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora::fuzz {

namespace {

// Discards every Qt message, so logging costs only its formatting.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
}

}  // namespace

void drainMainLoop()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Outside a running loop deleteLater() waits for this explicit call; otherwise the posted
    // events pile up from input to input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QList<QByteArray> splitParts(std::span<const std::uint8_t> input, qsizetype count)
{
    const QByteArray whole = QByteArray::fromRawData(reinterpret_cast<const char*>(input.data()),
                                                     static_cast<qsizetype>(input.size()));
    const QByteArrayView separator(kPartSeparator, static_cast<qsizetype>(std::strlen(kPartSeparator)));
    QList<QByteArray> parts;
    qsizetype from = 0;
    // Stops one part short of count, so the last part keeps any later separators.
    while (parts.size() + 1 < count) {
        const qsizetype at = whole.indexOf(separator, from);
        if (at < 0)
            break;
        parts.append(whole.mid(from, at - from));
        from = at + separator.size();
    }
    parts.append(from <= whole.size() ? whole.mid(from) : QByteArray());
    // Example: with count 3, "a\n--\nb" gives "a", "b" and an empty third part.
    while (parts.size() < count)
        parts.append(QByteArray());
    return parts;
}

void printDictionaries(const QVariantMap& expected, const QVariantMap& actual)
{
    const auto json = [](const QVariantMap& map) {
        return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented);
    };
    std::fprintf(stderr, "expected:\n%s\nactual:\n%s\n", json(expected).constData(), json(actual).constData());
}

void failCheck(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Settings go to a temporary store, so inputs never touch stored user settings.
    KTUserDefaults::useTemporaryStoreForTesting();
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.*=true"));
    qInstallMessageHandler(velmora::fuzz::dropMessage);
    // The application lives as long as the process: libFuzzer ends it with exit().
    static QCoreApplication* application = new QCoreApplication(*argc, *argv);
    Q_UNUSED(application);
    return 0;
}
