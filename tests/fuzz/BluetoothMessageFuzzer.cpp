// The reassembly of a client's Bluetooth LE messages from notifications on the in and realtime
// characteristics, the dispatch of whole messages by type and the handshake's JSON. The link needs
// no peripheral for this: the connection is fed the notifications directly and what it hands its
// delegate is compared with a plain model (join the chunks, a chunk ending in "||" ends the message).
// Without a manager the handshake stops after reading the JSON, before a client is made; the client
// record itself is fuzzed by ClientRecordsFuzzer.
//
// Input: notifications, each one byte (bit 7: realtime rather than in; bits 6-0: length) followed
// by that many bytes (fewer at the end of the input).

#include "FuzzSupport.h"
#include "KTInputLimits.h"
#include "VXCentralBluetoothConnection.h"
#include "VXCentralBluetoothConnectionDelegate.h"
#include "VXCentralBluetoothManager.h"

#include <QList>

using namespace velmora::fuzz;

namespace {

struct Event {
    char kind;  // 'S' sync, 'C' change, 'M' raw MIDI, 'R' range packet, 'D' disconnect request
    QByteArray bytes;
    friend bool operator==(const Event&, const Event&) = default;
};

class RecordingDelegate : public VXCentralBluetoothConnectionDelegate {
public:
    QList<Event> events;

    void didReceiveClient(VXCentralBluetoothConnection*, const std::shared_ptr<VXBluetoothClient>&) override
    {
        FUZZ_CHECK(!"no client without a manager");
    }
    void didReceiveChangeData(VXCentralBluetoothConnection*, QByteArrayView data) override { record('C', data); }
    void didReceiveSyncData(VXCentralBluetoothConnection*, QByteArrayView data) override { record('S', data); }
    void didReceivePureMIDIData(VXCentralBluetoothConnection*, QByteArrayView data) override { record('M', data); }
    void didReceiveRangeData(VXCentralBluetoothConnection*, QByteArrayView data) override { record('R', data); }
    void VXCentralBluetoothConnectionDidReceiveDisconnectRequest(VXCentralBluetoothConnection*) override
    {
        record('D', {});
    }

private:
    void record(char kind, QByteArrayView data)
    {
        FUZZ_CHECK(static_cast<std::size_t>(data.size()) <= KTInputLimits::kMaxBluetoothMessage);
        events.append(Event{kind, data.toByteArray()});
    }
};

// What the delegate hears of one whole message on the in characteristic.
void expectInMessage(const QByteArray& message, QList<Event>& expected)
{
    if (message.isEmpty())
        return;
    const auto type = static_cast<quint8>(message.front());
    const QByteArray payload = message.mid(1);
    if (type == VXCentralBluetoothConnection::kDisconnectRequest) {
        expected.append(Event{'D', {}});
        return;
    }
    if (payload.isEmpty())
        return;
    switch (type) {
    case VXCentralBluetoothConnection::kSync:
        expected.append(Event{'S', payload});
        break;
    case VXCentralBluetoothConnection::kChange:
        expected.append(Event{'C', payload});
        break;
    case VXCentralBluetoothConnection::kPureMIDI:
        expected.append(Event{'M', payload});
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RecordingDelegate delegate;
    VXCentralBluetoothConnection connection;
    connection.setDelegate(&delegate);
    connection.beginLink();

    QList<Event> expected;
    QByteArray pendingIn;
    QByteArray pendingRealtime;
    const QByteArray marker = QByteArrayLiteral("||");
    std::size_t at = 0;
    while (at < size) {
        const bool realtime = data[at] & 0x80;
        const std::size_t length = std::min<std::size_t>(data[at] & 0x7F, size - at - 1);
        ++at;
        // Its own allocation, so that reading past the notification is caught.
        const QByteArray chunk(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length));
        at += length;

        const bool last = chunk.endsWith(marker);
        QByteArray& pending = realtime ? pendingRealtime : pendingIn;
        pending += last ? chunk.chopped(marker.size()) : chunk;
        if (last) {
            if (realtime)
                expected.append(Event{'R', pending});
            else
                expectInMessage(pending, expected);
            pending.clear();
        }

        if (realtime)
            connection.isReceivingRealtimeData(chunk);
        else
            connection.isReceivingInData(chunk);
        FUZZ_CHECK(connection.inData() == pendingIn && connection.realtimeData() == pendingRealtime);
    }
    FUZZ_CHECK(delegate.events == expected);
    drainMainLoop();
    return 0;
}
