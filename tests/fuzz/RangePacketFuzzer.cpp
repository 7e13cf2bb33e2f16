// The range packet decoder and the raw MIDI command on any bytes. Both ways of decoding a packet
// (into a list, value by value) agree, a reused command decodes as a fresh one, and the values of a
// packet (1 to 16 of them) written out again give their own bytes back. A raw MIDI command written
// out again gives the three bytes it was read from.

#include "FuzzSupport.h"
#include "KTEncodedRangeCommand.h"
#include "VXBluetoothMIDICommandPure.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace {

bool sameValue(const KTEncodedRangeValue& a, const KTEncodedRangeValue& b)
{
    return a.dataWrapperID == b.dataWrapperID && a.axisNumber == b.axisNumber && a.rangeValue == b.rangeValue
        && a.state == b.state;
}

bool sameValues(const QList<KTEncodedRangeValue>& a, const QList<KTEncodedRangeValue>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameValue);
}

// Reused across inputs, as a transport reuses one command for every packet.
KTEncodedRangeCommand& reusedCommand()
{
    static KTEncodedRangeCommand command;
    return command;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's size, so that reading past the end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::span<const std::uint8_t> packet(bytes);

    KTEncodedRangeCommand command;
    const auto status = command.decodeData(packet);
    QList<KTEncodedRangeValue> oneByOne;
    FUZZ_CHECK(KTEncodedRangeCommand::forEachRangeValue(packet, [&](const KTEncodedRangeValue& value) {
                   FUZZ_CHECK(value.rangeValue >= 0.0 && value.rangeValue <= 1.0);
                   FUZZ_CHECK(value.axisNumber <= 7 && value.state <= 3 && value.dataWrapperID < 1024);
                   oneByOne.append(value);
               }) == status);
    FUZZ_CHECK(sameValues(command.rangeValues(), oneByOne));
    FUZZ_CHECK(command.commandType() == KTEncodedRangeCommand::commandTypeOfPacket(packet));
    FUZZ_CHECK(reusedCommand().decodeData(packet) == status);
    FUZZ_CHECK(sameValues(reusedCommand().rangeValues(), oneByOne));
    (void)command.description();

    const auto count = static_cast<std::size_t>(oneByOne.size());
    const auto written = command.data();
    FUZZ_CHECK(written.has_value() == (count >= 1 && count <= KTEncodedRangeCommand::kMaxEncodedValues));
    if (written) {
        const std::size_t length = KTEncodedRangeCommand::kHeaderSize + KTEncodedRangeCommand::kValueSize * count;
        FUZZ_CHECK(static_cast<std::size_t>(written->size()) == length);
        FUZZ_CHECK(std::uint8_t(written->at(0)) == 1 && std::uint8_t(written->at(1)) == count);
        FUZZ_CHECK(std::memcmp(written->constData() + 2, bytes.data() + 2, length - 2) == 0);
        const KTEncodedRangeCommand readBack{QByteArrayView(*written)};
        FUZZ_CHECK(sameValues(readBack.rangeValues(), oneByOne));
    }

    const auto midi = VXBluetoothMIDICommandPure::commandWithData(packet);
    FUZZ_CHECK(midi.has_value() == (size >= VXBluetoothMIDICommandPure::kWireSize));
    if (midi) {
        FUZZ_CHECK(midi->data() == QByteArray(reinterpret_cast<const char*>(data), VXBluetoothMIDICommandPure::kWireSize));
        FUZZ_CHECK(std::uint8_t(midi->status() - 0x80) == data[0] && midi->data1() == data[1] && midi->data2() == data[2]);
    }
    return 0;
}
