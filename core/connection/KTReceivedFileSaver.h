#pragma once
// Saving the files clients send. For each file record (JSON) it asks where to save it
// (KTFileSaveChooser), under the peer's name reduced to a plain base name, then inflates the
// contents and writes them there atomically on a worker queue, so a large file never holds up the
// MIDI of the main loop. Failures are told through KTAlertPresenter: the record does not parse, the
// contents are not gzip data or do not inflate, the file cannot be written. The user's cancel is
// silent. One open save panel per client: a client cannot stack panels by sending file after file.
//
// Main thread only; the answers (alerts) come back on the main thread.

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <set>

class KTSerialQueue;

class KTReceivedFileSaver {
public:
    KTReceivedFileSaver();
    ~KTReceivedFileSaver();
    KTReceivedFileSaver(const KTReceivedFileSaver&) = delete;
    KTReceivedFileSaver& operator=(const KTReceivedFileSaver&) = delete;

    // client identifies the sender (never dereferenced); clientName is for log lines.
    void saveFileRecord(QByteArrayView record, const void* client, const QString& clientName);

    // The peer's file name as a plain base name that can only name a file in the folder the user
    // picks: no folders, no control or format characters, never empty, "." or "..".
    static QString plainBaseName(const std::optional<QString>& peerName);

private:
    // Inflates and writes; made on first use.
    std::shared_ptr<KTSerialQueue> fileQueue_;
    // Clients whose received file waits for the user's answer.
    std::shared_ptr<std::set<const void*>> clientsWithOpenSavePrompt_ = std::make_shared<std::set<const void*>>();
};
