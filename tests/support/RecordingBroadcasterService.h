/*
 * Implements every transfer the broadcaster asks for by appending a Call named after the method,
 * and sends nothing itself. A test reads the order through names() and can call a stored callback
 * whenever it likes. Calls without a callback store an empty one. Only sendFile stores a file, and
 * its data is empty; the other calls store a null file.
 */
#pragma once
// A client transport for VXEncodedBroadcaster tests: keeps every call with its data and its
// progress callback, which the test then drives (progress, completion, a transfer left hanging).

#include "VXEncodedBroadcasterService.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace velmora::test {

class RecordingBroadcasterService : public VXEncodedBroadcasterService {
public:
    struct Call {
        QString name;
        QByteArray data;
        std::shared_ptr<KTFileRepresentation> file;
        VXEncodedBroadcasterProgress progress;
    };

    // Public and in call order, so a test can inspect or clear it between steps.
    QList<Call> calls;

    QStringList names() const
    {
        QStringList names;
        for (const Call& call : calls)
            names.append(call.name);
        return names;
    }

    void startSceneSyncData(const QByteArray& data, VXEncodedBroadcasterProgress progress) override
    {
        // The callback is moved into the Call and is never called here; only the test calls it.
        calls.append({QStringLiteral("startSceneSyncData"), data, nullptr, std::move(progress)});
    }
    void sendSceneAborted() override { calls.append({QStringLiteral("sendSceneAborted"), {}, nullptr, {}}); }
    void sendRangeData(const QByteArray& data) override { calls.append({QStringLiteral("sendRangeData"), data, nullptr, {}}); }
    void sendPureMIDIData(const QByteArray& data) override
    {
        calls.append({QStringLiteral("sendPureMIDIData"), data, nullptr, {}});
    }
    void sendChangeData(const QByteArray& data, VXEncodedBroadcasterProgress completion) override
    {
        calls.append({QStringLiteral("sendChangeData"), data, nullptr, std::move(completion)});
    }
    // The file pointer is shared with the caller, not copied.
    void sendFile(const std::shared_ptr<KTFileRepresentation>& file, VXEncodedBroadcasterProgress completion) override
    {
        calls.append({QStringLiteral("sendFile"), {}, file, std::move(completion)});
    }
};

}  // namespace velmora::test
