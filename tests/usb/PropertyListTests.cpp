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

// A binary list of arrays: object i holds references to the objects in links[i]; object 0 is the root.
QByteArray binaryArrays(const std::vector<std::vector<int>>& links)
{
    QByteArray bytes("bplist00");
    QList<int> offsets;
    for (const auto& children : links) {
        offsets.append(static_cast<int>(bytes.size()));
        bytes.append(static_cast<char>(0xA0 | static_cast<int>(children.size())));
        for (int child : children)
            bytes.append(static_cast<char>(child >> 8)).append(static_cast<char>(child & 0xFF));
    }
    const int table = static_cast<int>(bytes.size());
    for (int offset : offsets)
        bytes.append(static_cast<char>(offset >> 8)).append(static_cast<char>(offset & 0xFF));
    QByteArray trailer(32, '\0');
    trailer[6] = 2;  // offset size
    trailer[7] = 2;  // reference size
    trailer[14] = static_cast<char>(links.size() >> 8);
    trailer[15] = static_cast<char>(links.size() & 0xFF);
    trailer[30] = static_cast<char>(table >> 8);
    trailer[31] = static_cast<char>(table & 0xFF);
    return bytes + trailer;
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

}  // namespace
