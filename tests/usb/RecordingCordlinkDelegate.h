/*
 * Records each callback the manager makes as a CordlinkDelegateCall, appended to the public calls
 * list in call order; callsOf and count then filter that list by method name. Every override keeps
 * the device ID and channel it was given, only the data-carrying callbacks keep bytes, and only
 * connect and disconnect keep an info map. Because calls is public, a test can clear it between
 * phases so that counts start from zero.
 */
#pragma once
// Writes down every call of the server manager to its delegate.

#include "KTDeviceChannel.h"
#include "VXCordlinkServerConnectionManagerDelegate.h"

#include <QList>
#include <QString>

// One recorded callback; fields a callback does not carry stay default-constructed, so data and
// info are empty for most entries.
struct CordlinkDelegateCall {
    // The override's name, spelled exactly as the string literal each override stores, which is
    // what callsOf compares against.
    QString method;
    QByteArray data;
    QVariantMap info;
    // Stays empty when the manager passes no device ID, so tests compare against
    // std::optional<std::uint32_t>(n) rather than a bare number.
    std::optional<std::uint32_t> deviceID;
    std::shared_ptr<KTDeviceChannel> channel;
};

class RecordingCordlinkDelegate : public VXCordlinkServerConnectionManagerDelegate {
public:
    // Grows without bound until a test clears it; entries are never removed by the recorder
    // itself.
    QList<CordlinkDelegateCall> calls;

    // Returns copies of the matching entries in their original order, so first() is the earliest
    // call of that method and last() the latest.
    QList<CordlinkDelegateCall> callsOf(const QString& method) const
    {
        QList<CordlinkDelegateCall> matching;
        for (const auto& call : calls) {
            if (call.method == method)
                matching.append(call);
        }
        return matching;
    }
    // Builds the filtered list and takes its size, so each count is a full pass over calls.
    int count(const QString& method) const { return static_cast<int>(callsOf(method).size()); }

    void didConnectToDeviceID(VXCordlinkConnectionManager*, std::optional<std::uint32_t> deviceID, const QVariantMap& info,
                              const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        calls.append({QStringLiteral("didConnectToDeviceID"), {}, info, deviceID, channel});
    }
    void didDisconnectFromDeviceID(VXCordlinkConnectionManager*, std::optional<std::uint32_t> deviceID,
                                   const std::optional<QVariantMap>& info, const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        // A missing info map is recorded as an empty one, so a test cannot tell an absent map from
        // an empty one.
        calls.append({QStringLiteral("didDisconnectFromDeviceID"), {}, info.value_or(QVariantMap()), deviceID, channel});
    }
    void didReceiveVXCentral(VXCordlinkConnectionManager*, const std::shared_ptr<VXCentral>&, std::optional<std::uint32_t> deviceID,
                             const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        // The received central object is not kept; only the fact of its arrival, the device ID and
        // the channel are.
        calls.append({QStringLiteral("didReceiveVXCentral"), {}, {}, deviceID, channel});
    }
    void didSendClientDataWithDeviceID(VXCordlinkConnectionManager*, std::optional<std::uint32_t> deviceID,
                                       const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        calls.append({QStringLiteral("didSendClientDataWithDeviceID"), {}, {}, deviceID, channel});
    }
    void didReceiveZippedFile(VXCordlinkConnectionManager*, const QByteArray& file, const QString&, std::optional<std::uint32_t> deviceID,
                              const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        // The file bytes are kept in data while the accompanying string argument is dropped.
        calls.append({QStringLiteral("didReceiveZippedFile"), file, {}, deviceID, channel});
    }
    void didReceiveSyncData(VXCordlinkConnectionManager*, QByteArrayView data, std::optional<std::uint32_t> deviceID,
                            const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        // The view only refers to the caller's buffer, which need not outlive the call, so it is
        // copied into an owning QByteArray before being stored.
        calls.append({QStringLiteral("didReceiveSyncData"), data.toByteArray(), {}, deviceID, channel});
    }
    void didReceiveClientData(VXCordlinkConnectionManager*, QByteArrayView data, std::optional<std::uint32_t> deviceID,
                              const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        calls.append({QStringLiteral("didReceiveClientData"), data.toByteArray(), {}, deviceID, channel});
    }
    void didReceivePureMIDIData(VXCordlinkConnectionManager*, QByteArrayView data, std::optional<std::uint32_t> deviceID,
                                const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        calls.append({QStringLiteral("didReceivePureMIDIData"), data.toByteArray(), {}, deviceID, channel});
    }
    void didReceiveChangeData(VXCordlinkConnectionManager*, QByteArrayView data, std::optional<std::uint32_t> deviceID,
                              const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        calls.append({QStringLiteral("didReceiveChangeData"), data.toByteArray(), {}, deviceID, channel});
    }
    void didReceiveRangeData(VXCordlinkConnectionManager*, QByteArrayView data, std::optional<std::uint32_t> deviceID,
                             const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        calls.append({QStringLiteral("didReceiveRangeData"), data.toByteArray(), {}, deviceID, channel});
    }
    void didReceiveFileRepData(VXCordlinkConnectionManager*, QByteArrayView data, std::optional<std::uint32_t> deviceID,
                               const std::shared_ptr<KTDeviceChannel>& channel) override
    {
        calls.append({QStringLiteral("didReceiveFileRepData"), data.toByteArray(), {}, deviceID, channel});
    }
};
