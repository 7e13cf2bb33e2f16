// The legacy records on any bytes: the packed MIDI command, the legacy range command and the MIDI
// command record read only whole payloads, and what they read writes back to the same bytes (as
// far as the record keeps them); the general change command's archive reads or refuses, and what
// it reads survives a trip through both forms; the MIDI target and the general change command
// read from a dictionary write a dictionary that reads back the same.
//
// Input: binary payload, kPartSeparator, archive, kPartSeparator, dictionary JSON.

#include "FuzzSupport.h"
#include "KTBluetoothRangeCommand.h"
#include "KTMidiCommand.h"
#include "KTPeerDictionary.h"
#include "VXBluetoothMIDICommand.h"
#include "VXDataPackagerChangeCommandGeneral.h"
#include "VXMIDIControllerSignal.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <vector>

using namespace velmora::fuzz;

namespace {

void midiCommand(std::span<const std::uint8_t> bytes)
{
    const auto command = VXBluetoothMIDICommand::commandWithData(bytes);
    const std::size_t count = bytes.empty() ? 0 : (bytes[0] >> 6) + 1u;
    FUZZ_CHECK(command.has_value() == (!bytes.empty() && bytes.size() >= 2 * count + 1));
    if (!command)
        return;
    FUZZ_CHECK(static_cast<std::size_t>(command->midiValues().size()) == count);
    const auto written = command->data();
    FUZZ_CHECK(written.has_value());
    std::vector<std::uint8_t> expected(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(2 * count + 1));
    expected[0] &= 0xF8;  // the type is written as 0
    FUZZ_CHECK(std::equal(expected.begin(), expected.end(), bytesOf(*written).begin(), bytesOf(*written).end()));
}

void rangeCommand(std::span<const std::uint8_t> bytes)
{
    const auto command = KTBluetoothRangeCommand::commandWithData(bytes);
    const std::size_t count = bytes.size() < 2 ? 0 : bytes[1];
    FUZZ_CHECK(command.has_value() == (bytes.size() >= 2 && bytes.size() >= 2 + 3 * count));
    if (!command)
        return;
    for (const KTBluetoothRangeValue& value : command->rangeValues())
        FUZZ_CHECK(value.axisNumber <= 15 && value.rangeValue >= 0.0 && value.rangeValue <= 1023 / 511.0);
    const auto written = command->data();
    FUZZ_CHECK(written.has_value() == (count >= 1 && count <= KTBluetoothRangeCommand::kMaxEncodedValues));
    if (!written)
        return;
    // Positions past 1 come back as 1; everything else as it was read.
    const auto readBack = KTBluetoothRangeCommand::commandWithData(*written);
    FUZZ_CHECK(readBack && readBack->rangeValues().size() == command->rangeValues().size());
    for (qsizetype k = 0; k < command->rangeValues().size(); ++k) {
        const KTBluetoothRangeValue& a = command->rangeValues()[k];
        const KTBluetoothRangeValue& b = readBack->rangeValues()[k];
        FUZZ_CHECK(a.screenID == b.screenID && a.componentID == b.componentID && a.axisNumber == b.axisNumber);
        FUZZ_CHECK(b.rangeValue == std::min(a.rangeValue, 1.0));
    }
}

void midiCommandRecord(std::span<const std::uint8_t> bytes)
{
    const auto command = KTMidiCommand::commandWithData(bytes);
    FUZZ_CHECK(command.has_value() == (bytes.size() >= KTMidiCommand::kReadSize));
    if (!command)
        return;
    const QByteArray written = command->data();
    FUZZ_CHECK(written.size() == 5 && std::equal(bytes.begin(), bytes.begin() + 4, bytesOf(written).begin())
               && written.at(4) == 0);
    (void)command->stringValue();
}

void archive(const QByteArray& bytes)
{
    QDataStream coder(bytes);
    const auto command = VXDataPackagerChangeCommandGeneral::commandWithCoder(coder);
    if (!command)
        return;
    QByteArray written;
    {
        QDataStream out(&written, QIODevice::WriteOnly);
        command->encodeWithCoder(out);
    }
    QDataStream in(written);
    const auto readBack = VXDataPackagerChangeCommandGeneral::commandWithCoder(in);
    FUZZ_CHECK(readBack && readBack->dictionary() == command->dictionary());
}

template <class T>
void dictionaryRecord(const QVariantMap& dictionary)
{
    const auto record = KTSerializeableFromDictionary<T>(dictionary);
    const QVariantMap written = record->dictionary();
    const QVariantMap again = KTSerializeableCopy(*record)->dictionary();
    if (again != written)
        printDictionaries(written, again);
    FUZZ_CHECK(again == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> parts = splitParts({data, size}, 3);
    // A copy of exactly the payload's size, so that reading past the end is caught.
    const std::vector<std::uint8_t> payload(parts.at(0).begin(), parts.at(0).end());
    midiCommand(payload);
    rangeCommand(payload);
    midiCommandRecord(payload);
    archive(parts.at(1));
    if (const auto dictionary = KTPeerDictionary::dictionaryFromJSON(parts.at(2), "legacy record")) {
        dictionaryRecord<VXMIDIControllerSignal>(*dictionary);
        dictionaryRecord<VXDataPackagerChangeCommandGeneral>(*dictionary);
    }
    return 0;
}
