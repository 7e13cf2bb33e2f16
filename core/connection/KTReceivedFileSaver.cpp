/*
 * Turns a client's JSON file record into a saved file. The record is parsed, its filename reduced
 * to a plain base name, and the user is asked for a path through KTFileSaveChooser. The chooser's
 * callback holds only weak references to the file queue and to the set of open prompts. If the
 * saver has been destroyed before the user answers, the callback finds them expired rather than
 * dangling. Inflating and writing run on a serial queue, and alerts raised there are posted back
 * with KTDispatch::async.
 */
#include "KTReceivedFileSaver.h"

#include "KTAlertPresenter.h"
#include "KTDispatch.h"
#include "KTFileRepresentation.h"
#include "KTFileSaveChooser.h"
#include "KTInputLimits.h"
#include "KTLocalizedString.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"
#include "KTPeerDictionary.h"
#include "KTSerialQueue.h"
#include "ZipUtils.h"

#include <QSaveFile>

#include <algorithm>

namespace {

const QString kFileName = QStringLiteral("received-file");

void showFileError(const QString& informativeText)
{
    // Every receive error uses this same title and a single OK button; only the informative text
    // differs.
    KTAlertPresenter::present({KTLocalizedString("Error recieving file."), informativeText, {KTLocalizedString("OK")}});
}

void showFileErrorDescription(const QString& description)
{
    showFileError(KTLocalizedString("Rezerud encountered the following error %1").arg(description));
}

void showInvalidFileFormat()
{
    showFileError(KTLocalizedString("Rezerud encountered an invalid file format"));
}

// Runs on the file queue.
void writeInflated(const QByteArray& compressed, const QString& path)
{
    // The limit caps the inflated size, so a small compressed file cannot expand without end. A
    // null result covers both damaged data and data that is too large.
    const auto contents = ZipUtils::gzipInflate(compressed, KTInputLimits::kMaxInflatedFile);
    if (!contents) {
        qCWarning(lcConnection) << "received file of" << compressed.size() << "bytes does not inflate (damaged, or over"
                                << KTInputLimits::kMaxInflatedFile << "bytes)";
        // Posted to the main loop, because alerts are shown there and not on this queue.
        KTDispatch::async(showInvalidFileFormat);
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file at that path as it was.
    QSaveFile file(path);
    // A short write also counts as a failure. Without commit, the temporary file is discarded when
    // the QSaveFile is destroyed.
    if (!file.open(QIODevice::WriteOnly) || file.write(*contents) != contents->size() || !file.commit()) {
        qCWarning(lcConnection).noquote() << "received file not written to" << path << ":" << file.errorString();
        // The error text is copied into the lambda now, because the file object no longer exists
        // when the alert runs.
        KTDispatch::async([description = file.errorString()] { showFileErrorDescription(description); });
        return;
    }
    qCInfo(lcConnection).noquote() << "received file saved to" << path << "(" << contents->size() << "bytes )";
}

}  // namespace

KTReceivedFileSaver::KTReceivedFileSaver() = default;
KTReceivedFileSaver::~KTReceivedFileSaver() = default;

QString KTReceivedFileSaver::plainBaseName(const std::optional<QString>& peerName)
{
    QString name = peerName.value_or(QString());
    // Both separators are checked on any platform. For example, "a\b/c.txt" keeps "c.txt", and
    // "..\x" keeps "x".
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    // By code point, so that format characters outside the first plane are caught as well. Format
    // characters (bidi overrides, zero-width characters) make "invoice<U+202E>fdp.exe" show as
    // "invoiceexe.pdf".
    auto codePoints = name.toUcs4();
    // Filtered per code point rather than per UTF-16 unit, so control and format characters
    // encoded as surrogate pairs are still recognised.
    codePoints.removeIf([](uint c) {
        const auto category = QChar::category(char32_t(c));
        return category == QChar::Other_Control || category == QChar::Other_Format;
    });
    // The list holds 32-bit values, which are read back as char32_t to rebuild the text.
    name = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), codePoints.size());
    // A name stripped to nothing, or to a dot entry, falls back to the fixed name. For example,
    // "dir/" leaves "" and becomes "received-file".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return kFileName;
    return name;
}

void KTReceivedFileSaver::saveFileRecord(QByteArrayView data, const void* client, const QString& clientName)
{
    QString reason;
    // A record that does not parse is reported at once with the parser's reason, and no save panel
    // opens.
    const auto dictionary = KTPeerDictionary::dictionaryFromJSON(data.toByteArray(), "file record", &reason);
    if (!dictionary) {
        showFileErrorDescription(reason);
        return;
    }
    KTFileRepresentation record;
    record.initFromDictionary(*dictionary);
    const QString name = plainBaseName(record.filename());
    // insert returns false for a client that already has a panel open. That file is dropped, and
    // the drop is logged at a limited rate.
    if (!clientsWithOpenSavePrompt_->insert(client).second) {
        static KTLogRateLimiter limiter;
        limiter.write([&](const QString& held) {
            qCWarning(lcConnection).noquote()
                << QStringLiteral("file \"%1\" from %2 refused: the save panel for its last file is still open%3")
                       .arg(name, clientName, held);
        });
        return;
    }
    qCInfo(lcConnection).noquote() << QStringLiteral("file \"%1\" received from %2; asking where to save it").arg(name, clientName);
    // Created on the first file, so a saver that never receives one never starts a queue.
    if (!fileQueue_)
        fileQueue_ = std::make_shared<KTSerialQueue>(QStringLiteral("com.velmoraapps.velmora.receivedFileQueue"));
    // The decoded contents are captured by value now. The queue and prompt set are captured weakly
    // so the answer never keeps them alive.
    KTFileSaveChooser::choose(name, [queue = std::weak_ptr<KTSerialQueue>(fileQueue_), data = record.data(),
                                     prompts = std::weak_ptr<std::set<const void*>>(clientsWithOpenSavePrompt_),
                                     client](const std::optional<QString>& path) {
        // The client is released for its next file on every answer, cancel included, before
        // anything else runs.
        if (const auto open = prompts.lock())
            open->erase(client);
        if (!path) {
            qCInfo(lcConnection) << "saving the received file was cancelled";
            return;
        }
        // The gzip check runs only after the user has picked a path, so invalid contents still
        // show the panel first.
        if (!data || !ZipUtils::isGzipData(*data)) {
            qCWarning(lcConnection) << "error not a gzip data file";
            showInvalidFileFormat();
            return;
        }
        const auto fileQueue = queue.lock();
        if (!fileQueue) {
            qCWarning(lcConnection) << "received file not saved: its transport is gone";
            return;
        }
        // The bytes and path are copied into the task, so inflating and writing happen off the
        // main thread.
        fileQueue->async([compressed = *data, path = *path] { writeInflated(compressed, path); });
    });
}
