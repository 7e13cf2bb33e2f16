// The legacy dictionary records (MIDI target, its attribute, the general change command and its
// archive) and the transmission manager's sending of a MIDI target.

#include "ClientDataFixture.h"
#include "KTCentralTransmissionManager.h"
#include "KTLog.h"
#include "KTMIDIAttribute.h"
#include "TestSupport.h"
#include "VXDataPackagerChangeCommandGeneral.h"
#include "VXMIDIControllerSignal.h"

#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

TEST(ControllerSignal, DictionaryBothWays)
{
    // A dictionary with only channel and controller. The type and value it lacks read as 0, and
    // dictionary() writes them back as 0.
    const auto read = KTSerializeableFromDictionary<VXMIDIControllerSignal>({{"channelNumber", 3}, {"controllerNumber", 7}});
    EXPECT_EQ(read->channelNumber(), 3u);
    EXPECT_EQ(read->controllerNumber(), 7u);
    EXPECT_EQ(read->dictionary(), (QVariantMap{{"type", 0}, {"channelNumber", 3}, {"controllerNumber", 7}, {"value", 0}}));

    // A note signal with uniqueID pad-1 and an attribute whose title is set. The dictionary
    // carries only the attribute's signalType; the uniqueID appears in the description but not in
    // the dictionary.
    const auto note = VXMIDIControllerSignal::VXMIDIControllerSignalWithChannel(2, 60, 100, QStringLiteral("pad-1"));
    note->setType(VXMIDIControllerSignal::SignalTypeNote);
    auto attribute = std::make_shared<KTMIDIAttribute>();
    attribute->setSignalType(VXMIDIControllerSignal::SignalTypeNote);
    attribute->setTitle(QStringLiteral("not written"));
    note->setAttribute(attribute);
    const QVariantMap full{{"type", 1},
                           {"channelNumber", 2},
                           {"controllerNumber", 60},
                           {"value", 100},
                           {"attribute", QVariantMap{{"signalType", 1}}}};
    EXPECT_EQ(note->dictionary(), full);
    // The copy matches the dictionary. What the dictionary leaves out, the uniqueID and the
    // attribute's title, is absent on the copy.
    const auto copy = KTSerializeableCopy(*note);
    EXPECT_EQ(copy->dictionary(), full);
    EXPECT_FALSE(copy->uniqueID().has_value()) << "the unique ID does not travel";
    EXPECT_FALSE(copy->attribute()->title().has_value());
    EXPECT_EQ(note->description(), "VXMIDIControllerSignal channel: 2 controller: 60 uniqueID: pad-1 signalType: Note");
}

// Wrong kinds of value: the text x and -1 read as 0 for the unsigned fields, the text 12 reads as
// the number 12, and 258 keeps its low byte, 2 (258 = 256 + 2). An attribute that is not a
// dictionary reads as none.
TEST(ControllerSignal, ValuesOfTheWrongKindReadAsAbsent)
{
    KTLogCapture log;
    const auto read = KTSerializeableFromDictionary<VXMIDIControllerSignal>(
        {{"channelNumber", "x"}, {"controllerNumber", -1}, {"value", "12"}, {"type", 258}, {"attribute", 5}});
    EXPECT_EQ(read->channelNumber(), 0u);
    EXPECT_EQ(read->controllerNumber(), 0u);
    EXPECT_EQ(read->value(), 12u) << "numeric text is a number";
    EXPECT_EQ(read->type(), 2) << "the low 8 bits of the type";
    EXPECT_FALSE(read->attribute());
    // A wrong channelNumber is logged with the key's name.
    EXPECT_TRUE(log.systemContains(QStringLiteral("channelNumber")));
    // Without a uniqueID the description prints (null), and type 2 prints by its short title, PC.
    EXPECT_EQ(read->description(), "VXMIDIControllerSignal channel: 0 controller: 0 uniqueID: (null) signalType: PC");
}

// For each type: its short title, its long name, a round trip of the attribute through a
// dictionary, and its unique identifier, which is the long name plus a dash. Type 9 has no title
// and an empty name, so its identifier is just the dash.
TEST(ControllerSignal, NamesOfTheSignalTypes)
{
    struct Case {
        std::uint8_t type;
        std::optional<QString> title;
        QString name;
    };
    const Case cases[] = {
        {0, "CC", "Control Change"}, {1, "Note", "Note"}, {2, "PC", "Program Change"}, {3, "Pitch", "Pitchbend"},
        {9, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(VXMIDIControllerSignal::titleForSignalType(c.type), c.title);
        EXPECT_EQ(KTMIDIAttribute::singalToString(c.type), c.name);
        // A fresh attribute per case, so no signalType from an earlier case remains.
        KTMIDIAttribute attribute;
        attribute.initFromDictionary({{"signalType", c.type}});
        EXPECT_EQ(attribute.signalType(), c.type);
        EXPECT_EQ(attribute.dictionary(), (QVariantMap{{"signalType", c.type}}));
        EXPECT_EQ(attribute.uniqueIdentifier(), c.name + "-");
    }
}

// The signal owns its attribute and the attribute points back to it. Both must be freed once the
// only outside holder leaves scope, so the back reference cannot be an owning one.
TEST(ControllerSignal, SignalAndAttributeDoNotKeepEachOtherAlive)
{
    std::weak_ptr<VXMIDIControllerSignal> signal;
    std::weak_ptr<KTMIDIAttribute> attribute;
    {
        const auto held = VXMIDIControllerSignal::VXMIDIControllerSignalWithChannel(0, 1);
        held->setAttribute(std::make_shared<KTMIDIAttribute>());
        held->attribute()->setSignal(held);
        // The back reference returns the same signal object.
        EXPECT_EQ(held->attribute()->signal(), held);
        signal = held;
        attribute = held->attribute();
    }
    EXPECT_TRUE(signal.expired());
    EXPECT_TRUE(attribute.expired());
}

// Without a data string the dictionary holds only the command type name and ChangeType. Once a
// string is set, ChangeData is added, and the full map reads back unchanged.
TEST(GeneralChangeCommand, DictionaryBothWays)
{
    VXDataPackagerChangeCommandGeneral command;
    command.setChangeType(3);
    EXPECT_EQ(command.dictionary(), (QVariantMap{{"CommandType", "GeneralChangeCommand"}, {"ChangeType", 3}}));
    command.setDataString(QStringLiteral("{\"a\":1}"));
    const QVariantMap full{{"CommandType", "GeneralChangeCommand"}, {"ChangeType", 3}, {"ChangeData", "{\"a\":1}"}};
    EXPECT_EQ(command.dictionary(), full);
    const auto read = KTSerializeableFromDictionary<VXDataPackagerChangeCommandGeneral>(full);
    EXPECT_EQ(read->dictionary(), full);

    // ChangeData given as a number is dropped, and the missing ChangeType reads as 0.
    const auto sparse = KTSerializeableFromDictionary<VXDataPackagerChangeCommandGeneral>({{"ChangeData", 4}});
    EXPECT_EQ(sparse->changeType(), 0);
    EXPECT_FALSE(sparse->dataString().has_value()) << "only text is taken";
}

// The archive, part by part: header (magic "VXGC", format 1, entry count), then each entry as a
// QString key (UTF-16 with its byte length) and a QByteArray value (with its length).
const QByteArray kArchiveHeader = hex("56 58 47 43  00 01  00 00 00 02");
// A QString as QDataStream writes it: a 4-byte big-endian byte length, 0x14 = 20 for the ten
// UTF-16 units of ChangeType, then the units.
const QByteArray kChangeTypeKey = hex("00 00 00 14  00 43 00 68 00 61 00 6E 00 67 00 65 00 54 00 79 00 70 00 65");
const QByteArray kChangeDataKey = hex("00 00 00 14  00 43 00 68 00 61 00 6E 00 67 00 65 00 44 00 61 00 74 00 61");
// Two entries: ChangeType stored as the one-byte value 3, and ChangeData as the 10 UTF-8 bytes of
// the JSON text, where é takes two bytes.
const QByteArray kGoldenArchive = kArchiveHeader + kChangeTypeKey + hex("00 00 00 01  03") + kChangeDataKey
    + hex("00 00 00 0A  7B 22 61 22 3A 22 C3 A9 22 7D");  // {"a":"é"} in UTF-8

// Decodes bytes through commandWithCoder; nullopt means the archive was refused.
std::optional<VXDataPackagerChangeCommandGeneral> readArchive(const QByteArray& bytes)
{
    QDataStream coder(bytes);
    return VXDataPackagerChangeCommandGeneral::commandWithCoder(coder);
}

// The command is written into a stream set to Qt_5_15 and must give the golden bytes. The stream's
// version must be unchanged after writing, and the golden bytes must read back to the same
// dictionary.
TEST(GeneralChangeCommand, ArchiveGoldenBytesBothWays)
{
    VXDataPackagerChangeCommandGeneral command;
    command.setChangeType(3);
    command.setDataString(QString::fromUtf8("{\"a\":\"\xC3\xA9\"}"));
    QByteArray written;
    {
        QDataStream coder(&written, QIODevice::WriteOnly);
        coder.setVersion(QDataStream::Qt_5_15);
        command.encodeWithCoder(coder);
        EXPECT_EQ(coder.version(), QDataStream::Qt_5_15) << "the caller's stream version comes back";
    }
    EXPECT_EQ(written, kGoldenArchive);
    const auto read = readArchive(kGoldenArchive);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->dictionary(), command.dictionary());

    // A command without a data string: the header announces one entry and only ChangeType follows,
    // here 0xFE in its single byte.
    VXDataPackagerChangeCommandGeneral typeOnly;
    typeOnly.setChangeType(0xFE);
    QByteArray typeOnlyBytes;
    // The stream keeps its default version here, and the bytes still follow the same layout.
    QDataStream coder(&typeOnlyBytes, QIODevice::WriteOnly);
    typeOnly.encodeWithCoder(coder);
    EXPECT_EQ(typeOnlyBytes, hex("56 58 47 43  00 01  00 00 00 01") + kChangeTypeKey + hex("00 00 00 01  FE"));
    EXPECT_EQ(readArchive(typeOnlyBytes)->dictionary(), typeOnly.dictionary());
}

// A missing or empty ChangeType reads as 0, only the first byte of a longer one counts, and
// unknown keys are skipped. A wrong magic, format 2, 65 entries, too few entries, or a length
// longer than the data is refused.
TEST(GeneralChangeCommand, ArchivesReadAsFarAsTheyAreWhole)
{
    const QByteArray oneEntry = hex("56 58 47 43  00 01  00 00 00 01");
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QVariantMap> dictionary;
    };
    const QVariantMap typeZero{{"CommandType", "GeneralChangeCommand"}, {"ChangeType", 0}};
    const Case cases[] = {
        {"no ChangeType reads as type 0", oneEntry + kChangeDataKey + hex("00 00 00 01 78"),
         QVariantMap{{"CommandType", "GeneralChangeCommand"}, {"ChangeType", 0}, {"ChangeData", "x"}}},
        {"an empty ChangeType reads as type 0", oneEntry + kChangeTypeKey + hex("00 00 00 00"), typeZero},
        {"ChangeType from its first byte", oneEntry + kChangeTypeKey + hex("00 00 00 02 07 08"),
         QVariantMap{{"CommandType", "GeneralChangeCommand"}, {"ChangeType", 7}}},
        {"another key is skipped", oneEntry + hex("00 00 00 02 00 51  00 00 00 01 09"), typeZero},
        {"empty", {}, std::nullopt},
        {"another magic", hex("56 58 47 44  00 01  00 00 00 00"), std::nullopt},
        {"format 2", hex("56 58 47 43  00 02  00 00 00 00"), std::nullopt},
        {"65 entries", hex("56 58 47 43  00 01  00 00 00 41"), std::nullopt},
        {"fewer entries than announced", kArchiveHeader + kChangeTypeKey + hex("00 00 00 01 03"), std::nullopt},
        {"a value announcing 4 GiB", oneEntry + kChangeTypeKey + hex("FF FF FF F0 03"), std::nullopt},
    };
    KTLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readArchive(c.bytes);
        ASSERT_EQ(read.has_value(), c.dictionary.has_value());
        if (read) {
            EXPECT_EQ(read->dictionary(), *c.dictionary);
        }
    }
    // Every proper prefix of the golden archive, from empty to one byte short, is refused. A cut
    // anywhere, even inside the last value, gives no command rather than part of one.
    for (qsizetype length = 0; length < kGoldenArchive.size(); ++length)
        EXPECT_FALSE(readArchive(kGoldenArchive.first(length)).has_value()) << length;
    EXPECT_TRUE(log.systemContains(QStringLiteral("general change command archive refused")));
}

using SignalSending = ClientDataTest;

// Channel 2, controller 7, value 100. A control change goes out as B2 07 64 and a note on as 92 07
// 64, where 0x64 is 100; the other types send nothing.
TEST_F(SignalSending, TypePicksTheMessage)
{
    struct Case {
        const char* name;
        std::uint8_t type;
        QList<QByteArray> midi;
    };
    const Case cases[] = {
        {"control change: controller, value, channel", VXMIDIControllerSignal::SignalTypeControlChange, {hex("B2 07 64")}},
        {"note on: the controller is the note", VXMIDIControllerSignal::SignalTypeNote, {hex("92 07 64")}},
        {"program change sends nothing", VXMIDIControllerSignal::SignalTypeProgramChange, {}},
        {"pitch bend sends nothing", VXMIDIControllerSignal::SignalTypePitchBend, {}},
        {"an unknown type sends nothing", 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new signal per case, with only its type changed.
        const auto signal = VXMIDIControllerSignal::VXMIDIControllerSignalWithChannel(2, 7, 100);
        signal->setType(c.type);
        KTCentralTransmissionManager::sharedInstance()->sendSignal(*signal);
        // takeSent also empties the sent list, so each case sees only its own output.
        EXPECT_EQ(takeSent(), c.midi);
    }
}

}  // namespace
