#include "KTPropertyList.h"
#include "PlistFixtures.h"
#include "TestSupport.h"

#include <QVariantList>

#include <gtest/gtest.h>

using velmora::test::hex;

namespace {

std::optional<QVariant> parse(const QByteArray& data)
{
    return KTPropertyList::parse({reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())});
}

// A binary list of the given objects (object 0 is the root), with 2-byte offsets and references.
QByteArray binaryList(const QList<QByteArray>& objects)
{
    QByteArray bytes("bplist00");
    QList<int> offsets;
    for (const QByteArray& object : objects) {
        offsets.append(static_cast<int>(bytes.size()));
        bytes.append(object);
    }
    const int table = static_cast<int>(bytes.size());
    for (int offset : offsets)
        bytes.append(static_cast<char>(offset >> 8)).append(static_cast<char>(offset & 0xFF));
    QByteArray trailer(32, '\0');
    trailer[6] = 2;  // offset size
    trailer[7] = 2;  // reference size
    trailer[14] = static_cast<char>(objects.size() >> 8);
    trailer[15] = static_cast<char>(objects.size() & 0xFF);
    trailer[30] = static_cast<char>(table >> 8);
    trailer[31] = static_cast<char>(table & 0xFF);
    return bytes + trailer;
}

QByteArray references(const std::vector<int>& objects)
{
    QByteArray bytes;
    for (int object : objects)
        bytes.append(static_cast<char>(object >> 8)).append(static_cast<char>(object & 0xFF));
    return bytes;
}

// A binary list of arrays: object i holds references to the objects in links[i].
QByteArray binaryArrays(const std::vector<std::vector<int>>& links)
{
    QList<QByteArray> objects;
    for (const auto& children : links)
        objects.append(static_cast<char>(0xA0 | static_cast<int>(children.size())) + references(children));
    return binaryList(objects);
}

// A one-entry dictionary object referring to key object 1 and value object 2.
const QByteArray kDictionaryOfOne = hex("D1 0001 0002");

// A UTF-16 text object (fewer than 15 units).
QByteArray utf16Text(const QString& text)
{
    QByteArray bytes(1, static_cast<char>(0x60 | text.size()));
    for (QChar unit : text)
        bytes.append(static_cast<char>(unit.unicode() >> 8)).append(static_cast<char>(unit.unicode() & 0xFF));
    return bytes;
}

QByteArray nestedXml(int depth)
{
    return QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\">") + QByteArray("<array>").repeated(depth) +
           QByteArray("</array>").repeated(depth) + QByteArray("</plist>");
}

TEST(PropertyList, ReadsNestedValuesWithinTheLimits)
{
    const QVariantMap value{{"list", QVariantList{QVariantMap{{"n", 1}}, "s"}}};
    for (const QByteArray& data : {velmora::test::plistXml(value), velmora::test::plistBinary(value)}) {
        const auto parsed = parse(data);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->toMap().value("list").toList().value(0).toMap().value("n").toLongLong(), 1);
    }
    std::vector<std::vector<int>> chain;
    for (int i = 0; i < KTPropertyList::kMaxDepth - 1; ++i)
        chain.push_back({i + 1});
    chain.push_back({});
    EXPECT_TRUE(parse(binaryArrays(chain)));
    EXPECT_TRUE(parse(nestedXml(KTPropertyList::kMaxDepth)));
    chain.back() = {KTPropertyList::kMaxDepth};
    chain.push_back({});
    EXPECT_FALSE(parse(binaryArrays(chain)));
}

TEST(PropertyList, RefusesHostileShapesBeforeParsing)
{
    // Forty arrays each referring twice to the next: 2^40 values once expanded.
    std::vector<std::vector<int>> doubling;
    for (int i = 0; i < 39; ++i)
        doubling.push_back({i + 1, i + 1});
    doubling.push_back({});
    EXPECT_FALSE(parse(binaryArrays(doubling)));

    EXPECT_FALSE(parse(binaryArrays({{1}, {0}}))) << "cycle";
    EXPECT_FALSE(parse(binaryArrays({{2}}))) << "reference out of range";

    std::vector<std::vector<int>> deepChain;
    for (int i = 0; i < 5000; ++i)
        deepChain.push_back({i + 1});
    deepChain.push_back({});
    EXPECT_FALSE(parse(binaryArrays(deepChain)));

    EXPECT_FALSE(parse(nestedXml(KTPropertyList::kMaxDepth + 1)));
    EXPECT_FALSE(parse(nestedXml(70000))) << "1 MiB of nesting";

    EXPECT_FALSE(parse(QByteArrayLiteral("bplist00")));
    EXPECT_FALSE(parse(hex("62706C6973743030") + QByteArray(32, '\xFF')));
    EXPECT_FALSE(parse(QByteArray()));
    EXPECT_FALSE(parse(QByteArrayLiteral("<plist><dict><key>a</key>")));
}

// The parser's library aborts the process when it reads back a key or a string holding U+0000, which
// a peer can put in a UTF-16 text of a binary list or as a raw zero byte in an XML one.
TEST(PropertyList, RefusesTextHoldingAZeroCharacter)
{
    const QString zero = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    EXPECT_FALSE(parse(binaryList({utf16Text(zero)}))) << "string";
    EXPECT_FALSE(parse(binaryList({kDictionaryOfOne, utf16Text(zero), hex("51 78")}))) << "key";
    for (const char* xml : {"<plist><string>a#b</string></plist>", "<plist><dict><key>a#b</key><true/></dict></plist>"}) {
        QByteArray data(xml);
        data.replace('#', '\0');
        EXPECT_FALSE(parse(data)) << xml;
    }

    const auto accented = parse(binaryList({kDictionaryOfOne, utf16Text(QStringLiteral("\u00e9t\u00e9")), utf16Text(QStringLiteral("\u00e0"))}));
    ASSERT_TRUE(accented);
    EXPECT_EQ(accented->toMap(), (QVariantMap{{QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u00e0")}}));
}

}  // namespace
