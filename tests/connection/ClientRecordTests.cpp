/*
 * Tests how VXClient builds a client from a description dictionary read from JSON: the "type" key
 * chooses the subclass, each field is read and written back by dictionary(), values that are
 * missing or of the wrong kind are dropped, and copies and equality work on the description alone.
 * The state, error message and configuration, which are set after construction, are checked to be
 * outside both copying and comparison.
 */
#include "KTEncodedConfiguration.h"
#include "KTFileType.h"
#include "VXBluetoothClient.h"
#include "VXClient.h"
#include "VXUSBClient.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A description as a client sends it: JSON text read the way the transports read it.
QVariantMap fromJson(const char* json)
{
    // A parse failure marks the test as failed, with the text as its message, but still returns
    // (an empty map), so the test goes on.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.toVariant().toMap();
}

// A description with every field set, including a nested moreInfo dictionary holding a list, so
// the round trip covers every key.
const char* const kFullDescription = R"({
    "type": "VXUSBClient", "productID": "com.example.pad", "version": "3.2", "apiVersion": "2.1",
    "osVersion": "17.4", "connectionName": "Stage iPad", "uniqueIdentifier": "A1B2",
    "acceptedFileTypes": [{"fileExtension": "mid", "apiVersion": "2.1", "version": "1"}],
    "deviceID": 7, "moreInfo": {"colour": "blue", "screens": [1, 2]}})";

TEST(ClientRecord, KindComesFromType)
{
    struct Case {
        const char* json;
        const char* kind;
    };
    // Only the two exact subclass names choose a subclass; any other string, a number, a list or a
    // missing key gives a plain VXClient, and dictionary() writes the chosen kind back, so "Other"
    // reads back as "VXClient".
    const Case cases[] = {
        {R"({"type": "VXUSBClient"})", "VXUSBClient"},
        {R"({"type": "VXBluetoothClient"})", "VXBluetoothClient"},
        {R"({"type": "VXClient"})", "VXClient"},
        {R"({"type": "Other"})", "VXClient"},
        {R"({"type": 3})", "VXClient"},
        {R"({"type": ["VXUSBClient"]})", "VXClient"},
        {R"({})", "VXClient"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const QVariantMap dictionary = fromJson(c.json);
        const auto client = VXClient::clientFromDictionary(dictionary);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->kindName(), c.kind);
        EXPECT_EQ(client->dictionary().value("type"), c.kind);
        // classNameFromType is given whatever text toString makes of the value, and must reach the
        // same kind as clientFromDictionary.
        EXPECT_EQ(VXClient::classNameFromType(dictionary.value("type").toString()), c.kind);
        // The casts check the real object type, not only the name that kindName reports.
        EXPECT_EQ(dynamic_cast<VXUSBClient*>(client.get()) != nullptr, QString(c.kind) == "VXUSBClient");
        EXPECT_EQ(dynamic_cast<VXBluetoothClient*>(client.get()) != nullptr, QString(c.kind) == "VXBluetoothClient");
    }
}

TEST(ClientRecord, ReadsEveryFieldAndWritesItBack)
{
    const QVariantMap description = fromJson(kFullDescription);
    const auto client = VXClient::clientFromDictionary(description);
    EXPECT_EQ(client->productID(), "com.example.pad");
    EXPECT_EQ(client->version(), "3.2");
    EXPECT_EQ(client->apiVersion(), "2.1");
    EXPECT_EQ(client->osVersion(), "17.4");
    EXPECT_EQ(client->connectionName(), "Stage iPad");
    EXPECT_EQ(client->uniqueIdentifier(), "A1B2");
    ASSERT_TRUE(client->acceptedFileTypes().has_value());
    ASSERT_EQ(client->acceptedFileTypes()->size(), 1);
    EXPECT_EQ(client->acceptedFileTypes()->first()->fileExtension(), "mid");
    EXPECT_EQ(client->deviceID(), 7u);
    EXPECT_EQ(client->moreInfo()->value("colour"), "blue");
    // State, error message and configuration are not read from the description and start as zero,
    // absent and empty.
    EXPECT_EQ(client->state(), 0);
    EXPECT_FALSE(client->errorMessage().has_value());
    EXPECT_FALSE(client->configuration());
    // Writing back gives the same map, so every key read is written back and no key is added.
    EXPECT_EQ(client->dictionary(), description);
}

TEST(ClientRecord, AbsentKeysAndWrongKindsReadAsAbsent)
{
    struct Case {
        const char* name;
        QVariantMap input;
        const char* expectedJson;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The cases show that text fields of other kinds are dropped, an absent file-type list is
    // written back as empty, and a file type lacking apiVersion and version gets empty strings.
    // deviceID is kept only as a whole number from 0 to 4294967295: "7", -1, 1.5, 4294967296, NaN
    // and true are dropped, while 9.0 is written as 9. moreInfo must be a dictionary, and a
    // QVariantHash counts as one.
    const Case cases[] = {
        {"no accepted file types gives the empty list", fromJson(R"({"type": "VXUSBClient", "productID": "p"})"),
         R"({"type": "VXUSBClient", "productID": "p", "acceptedFileTypes": []})"},
        {"numbers, null, lists and dictionaries where text is expected",
         fromJson(R"({"type": "VXBluetoothClient", "productID": 5, "version": null, "apiVersion": ["2.1"],
                      "osVersion": {}, "connectionName": true, "uniqueIdentifier": "u"})"),
         R"({"type": "VXBluetoothClient", "uniqueIdentifier": "u", "acceptedFileTypes": []})"},
        {"a string where the file-type list is expected", fromJson(R"({"acceptedFileTypes": "mid"})"),
         R"({"type": "VXClient", "acceptedFileTypes": []})"},
        {"file-type elements that are not dictionaries are skipped",
         fromJson(R"({"acceptedFileTypes": ["mid", 3, null, {"fileExtension": "wav"}, []]})"),
         R"({"type": "VXClient", "acceptedFileTypes": [{"fileExtension": "wav", "apiVersion": "", "version": ""}]})"},
        {"device numbers that are not whole numbers from 0 to 2^32-1",
         fromJson(R"({"deviceID": "7"})"), R"({"type": "VXClient", "acceptedFileTypes": []})"},
        {"negative device number", fromJson(R"({"deviceID": -1})"), R"({"type": "VXClient", "acceptedFileTypes": []})"},
        {"fractional device number", fromJson(R"({"deviceID": 1.5})"),
         R"({"type": "VXClient", "acceptedFileTypes": []})"},
        {"device number beyond 32 bits", fromJson(R"({"deviceID": 4294967296})"),
         R"({"type": "VXClient", "acceptedFileTypes": []})"},
        {"largest device number", fromJson(R"({"deviceID": 4294967295})"),
         R"({"type": "VXClient", "acceptedFileTypes": [], "deviceID": 4294967295})"},
        {"whole device number carried as a double", QVariantMap{{"deviceID", 9.0}},
         R"({"type": "VXClient", "acceptedFileTypes": [], "deviceID": 9})"},
        {"non-finite device numbers", QVariantMap{{"deviceID", nan}, {"moreInfo", infinity}},
         R"({"type": "VXClient", "acceptedFileTypes": []})"},
        {"a boolean device number", QVariantMap{{"deviceID", true}}, R"({"type": "VXClient", "acceptedFileTypes": []})"},
        {"more information that is not a dictionary", fromJson(R"({"moreInfo": [1, 2]})"),
         R"({"type": "VXClient", "acceptedFileTypes": []})"},
        {"more information from a hash", QVariantMap{{"moreInfo", QVariantHash{{"k", "v"}}}},
         R"({"type": "VXClient", "acceptedFileTypes": [], "moreInfo": {"k": "v"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto client = VXClient::clientFromDictionary(c.input);
        // Both sides go through QJsonDocument, so the client's map and the expected text are
        // compared in the same form.
        EXPECT_EQ(QJsonDocument::fromVariant(client->dictionary()), QJsonDocument::fromVariant(fromJson(c.expectedJson)));
    }
}

TEST(ClientRecord, PlainConstructionHasNoFileTypeList)
{
    VXClient client;
    EXPECT_FALSE(client.acceptedFileTypes().has_value());
    EXPECT_EQ(client.dictionary(), (QVariantMap{{"type", "VXClient"}}));
    const auto copy = client.copy();
    ASSERT_TRUE(copy->acceptedFileTypes().has_value());
    EXPECT_TRUE(copy->acceptedFileTypes()->isEmpty());
    auto plain = std::make_shared<VXClient>();
    // A plain client has no file-type list at all, while its copy has an empty one, and that
    // difference alone makes them unequal.
    EXPECT_FALSE(copy->isEqualToClient(plain)) << "the copy gained an empty file-type list";
}

TEST(ClientRecord, CopyIsAnotherClientWithTheSameDescription)
{
    const auto accepted = VXClient::clientFromDictionary(fromJson(kFullDescription));
    accepted->setState(1);
    accepted->setErrorMessage(QString("refused"));
    // These three are set only to check that copy leaves them behind.
    accepted->setConfiguration(std::make_shared<KTEncodedConfiguration>());

    const std::shared_ptr<VXClient> copy = accepted->copy();
    // The copy keeps the subclass chosen from the description.
    ASSERT_TRUE(dynamic_cast<VXUSBClient*>(copy.get()));
    EXPECT_NE(copy, accepted);
    EXPECT_EQ(copy->state(), 0);
    EXPECT_FALSE(copy->errorMessage().has_value());
    EXPECT_FALSE(copy->configuration());
    EXPECT_EQ(copy->dictionary(), accepted->dictionary());
    // The file types are new objects with the same values, so changing one in the copy leaves the
    // original alone.
    EXPECT_NE(copy->acceptedFileTypes()->first(), accepted->acceptedFileTypes()->first());
    EXPECT_TRUE(copy->isEqualToClient(accepted));
    EXPECT_TRUE(accepted->isEqualToClient(copy));
}

TEST(ClientRecord, IsEqualToClientComparesDescriptions)
{
    const auto client = VXClient::clientFromDictionary(fromJson(kFullDescription));
    EXPECT_TRUE(client->isEqualToClient(client));
    EXPECT_FALSE(client->isEqualToClient(nullptr));

    auto other = client->copy();
    other->setConnectionName(QString("Other iPad"));
    EXPECT_FALSE(client->isEqualToClient(other));

    other = client->copy();
    other->acceptedFileTypes()->first()->setVersion("2");
    // Only the copy's file type changes, which shows file types are compared by value and not
    // shared.
    EXPECT_FALSE(client->isEqualToClient(other)) << "file types are compared by their values";

    QVariantMap asBluetooth = client->dictionary();
    asBluetooth.insert("type", "VXBluetoothClient");
    // The same fields under another type are unequal, so the type is part of the description.
    EXPECT_FALSE(client->isEqualToClient(VXClient::clientFromDictionary(asBluetooth)));

    other = client->copy();
    other->setState(2);
    other->setErrorMessage(QString("refused"));
    EXPECT_TRUE(client->isEqualToClient(other)) << "state and error message are not part of the description";
}

}  // namespace
