/*
 * Checks the dictionary form of three wire records. VXCentral writes only the fields that are set
 * and reads values of the wrong kind as absent. KTFileType turns non-text or missing values into
 * empty text and always writes all three keys. KTFileRepresentation carries its data as padded
 * standard base64 and reads anything else as absent data, while the filename is still read on its
 * own.
 */
#include "KTFileRepresentation.h"
#include "KTFileType.h"
#include "VXCentral.h"

#include <gtest/gtest.h>

namespace {

// Round trip: minApiVersionRequired is stored under "minApi", and clearing an optional field drops
// its key rather than writing an empty value.
TEST(CentralRecord, WritesPresentFieldsUnderTheirKeys)
{
    VXCentral central;
    central.setName(QString("Studio Mac"));
    central.setVersion(QString("1.4"));
    central.setApiVersion(QString("2.1"));
    central.setMinApiVersionRequired(QString("2.1"));
    const QVariantMap full{{"name", "Studio Mac"}, {"version", "1.4"}, {"apiVersion", "2.1"}, {"minApi", "2.1"}};
    EXPECT_EQ(central.dictionary(), full);
    EXPECT_EQ(VXCentral::centralFromDictionary(full)->dictionary(), full);

    central.setMinApiVersionRequired(std::nullopt);
    EXPECT_FALSE(central.dictionary().contains("minApi"));
}

// A number and a list are not text, so both read as absent, the same as the missing apiVersion
// key; only the text minApi is kept.
TEST(CentralRecord, WrongKindsReadAsAbsent)
{
    const auto central = VXCentral::centralFromDictionary({{"name", 4}, {"version", QVariantList{"1"}}, {"minApi", "2.0"}});
    EXPECT_FALSE(central->name().has_value());
    EXPECT_FALSE(central->version().has_value());
    EXPECT_FALSE(central->apiVersion().has_value());
    EXPECT_EQ(central->minApiVersionRequired(), "2.0");
}

// Unlike VXCentral, these fields are plain strings: the number 5 and the missing apiVersion both
// become "", and the dictionary writes every key even when it is empty.
TEST(FileType, TakesOnlyTextValues)
{
    const KTFileType fileType(QVariantMap{{"fileExtension", 5}, {"version", "1.0"}});
    EXPECT_EQ(fileType.fileExtension(), "");
    EXPECT_EQ(fileType.apiVersion(), "");
    EXPECT_EQ(fileType.version(), "1.0");
    EXPECT_EQ(fileType.dictionary(), (QVariantMap{{"fileExtension", ""}, {"apiVersion", ""}, {"version", "1.0"}}));

    KTFileType existing(QVariantMap{{"fileExtension", "mid"}, {"apiVersion", "2.1"}});
    existing.copyValuesFromDictionary(QVariantMap{{"fileExtension", "wav"}, {"apiVersion", QVariant()}},
                                      {"fileExtension"}, true);
    EXPECT_EQ(existing.fileExtension(), "wav") << "the exclusion list plays no part";
    EXPECT_EQ(existing.apiVersion(), "2.1") << "a value that is not text leaves the field as it was";
}

// The gzip-headed bytes must come out as padded base64 text and read back to equal bytes. A record
// with neither field set writes no keys at all.
TEST(FileRecord, DataTravelsAsPaddedBase64)
{
    KTFileRepresentation file;
    file.setFilename(QString("Set list.mid.gz"));
    file.setData(QByteArray("\x1f\x8b\x00\xff", 4));
    const QVariantMap dictionary = file.dictionary();
    EXPECT_EQ(dictionary, (QVariantMap{{"filename", "Set list.mid.gz"}, {"data", "H4sA/w=="}}));

    KTFileRepresentation read;
    read.initFromDictionary(dictionary);
    EXPECT_EQ(read.filename(), file.filename());
    EXPECT_EQ(read.data(), file.data());

    EXPECT_TRUE(KTFileRepresentation().dictionary().isEmpty());
}

// Only a text value in the standard alphabet, with exact padding and no whitespace, decodes. Empty
// text gives present but empty data, and a QByteArray holding valid base64 is rejected because it
// is not a string. A rejected data value never costs the filename, and a non-text filename reads
// as absent.
TEST(FileRecord, DataThatIsNotStrictBase64IsAbsent)
{
    struct Case {
        const char* name;
        QVariant data;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"valid", "QUJD", QByteArray("ABC")},
        {"empty text is empty data", "", QByteArray()},
        {"absent", QVariant(), std::nullopt},
        {"unpadded", "QQ", std::nullopt},
        {"a blank inside", "Q Q==", std::nullopt},
        {"a line break", "QQ==\n", std::nullopt},
        {"URL alphabet", "-_8=", std::nullopt},
        {"not text", 42, std::nullopt},
        {"bytes rather than text", QByteArray("QUJD"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KTFileRepresentation file;
        file.initFromDictionary({{"filename", "a.mid"}, {"data", c.data}});
        EXPECT_EQ(file.data(), c.expected);
        EXPECT_EQ(file.filename(), "a.mid");
    }
    KTFileRepresentation file;
    file.initFromDictionary({{"filename", 3}});
    EXPECT_FALSE(file.filename().has_value());
    EXPECT_FALSE(file.data().has_value());
}

}  // namespace
