/*
 * Checks the gzip helpers. A deflate then inflate round trip must return the input unchanged
 * across sizes and kinds of content. Inflate must also accept a bare zlib stream and decode
 * concatenated gzip members. It must give nullopt for damaged, cut or over-cap input, and
 * isGzipData must look only at the two magic bytes. The helpers at the top build repeatable
 * inputs: a fixed-seed random block, a compressible text block, and deflated(), which also records
 * a failed compression as a test failure.
 */
#include "ZipUtils.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// The fixed seed gives every run the same bytes. bounded(256) spreads the bytes over all values,
// leaving the block close to incompressible.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (auto& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Appends short, repetitive lines until the text reaches at least size bytes, then truncates to
// exactly size. The result is text that compresses well.
QByteArray textBlock(qsizetype size)
{
    QByteArray text;
    while (text.size() < size)
        text += "ch 1 cc 7 value " + QByteArray::number(text.size() % 128) + "\n";
    text.truncate(size);
    return text;
}

// Uses EXPECT because gtest's ASSERT only works in functions returning void. On failure it returns
// an empty array, so the caller's own checks then fail too.
QByteArray deflated(const QByteArray& data)
{
    const auto compressed = ZipUtils::gzipDeflate(data);
    EXPECT_TRUE(compressed.has_value());
    return compressed.value_or(QByteArray());
}

TEST(ZipUtils, RoundTripKeepsTheBytesAndWritesGzip)
{
    const QByteArray cases[] = {
        QByteArray("x"),
        QByteArray("{\"controls\":[]}"),
        textBlock(100'000),
        randomBytes(300'000),               // incompressible: the output outgrows the input
        QByteArray(3 * 1024 * 1024, '\0'),  // many output growth steps on the way back
    };
    for (const auto& original : cases) {
        SCOPED_TRACE(original.size());
        const QByteArray compressed = deflated(original);
        // The compressed output must start with the gzip magic, not be a bare zlib stream.
        EXPECT_TRUE(ZipUtils::isGzipData(compressed));
        EXPECT_EQ(ZipUtils::gzipInflate(compressed), original);
    }
}

TEST(ZipUtils, EmptyBlockComesBackEmpty)
{
    // Empty input is not an error: both directions give an empty array, not nullopt.
    EXPECT_EQ(ZipUtils::gzipDeflate(QByteArray()), QByteArray());
    EXPECT_EQ(ZipUtils::gzipInflate(QByteArray()), QByteArray());
}

TEST(ZipUtils, SmallStreamExpandingAThousandfoldDecodes)
{
    const QByteArray original(100'000, 'a');
    const QByteArray compressed = deflated(original);
    // 100,000 bytes of 'a' must shrink below 200 bytes, so inflating needs output more than 500
    // times the input size.
    ASSERT_LT(compressed.size(), 200);
    EXPECT_EQ(ZipUtils::gzipInflate(compressed), original);
}

TEST(ZipUtils, DecodesAZlibStream)
{
    const QByteArray original = textBlock(5000);
    // qCompress writes a 4-byte length and then a plain zlib stream.
    const QByteArray zlibStream = qCompress(original).mid(4);
    // Confirms the input lacks the gzip magic, so the zlib path is the one exercised.
    ASSERT_FALSE(ZipUtils::isGzipData(zlibStream));
    EXPECT_EQ(ZipUtils::gzipInflate(zlibStream), original);
}

TEST(ZipUtils, DamagedOrIncompleteInputGivesNothing)
{
    const QByteArray compressed = deflated(textBlock(20'000));
    QByteArray badChecksum = compressed;
    // A gzip member ends with CRC32 then ISIZE, 4 bytes each. size-6 falls inside the CRC32. The
    // last byte is the top byte of ISIZE, so flipping its low bit changes the length by 2^24.
    badChecksum[badChecksum.size() - 6] = static_cast<char>(badChecksum.at(badChecksum.size() - 6) ^ 0x55);
    QByteArray badLength = compressed;
    badLength[badLength.size() - 1] = static_cast<char>(badLength.at(badLength.size() - 1) ^ 0x01);
    QByteArray badBody = compressed;
    // Byte 20 lies past the gzip header's fixed 10 bytes, inside the compressed data.
    badBody[20] = static_cast<char>(badBody.at(20) ^ 0xFF);

    // Every input here must give nullopt. That includes a lone 0x1f, which is half the magic, and
    // exactly the 10-byte header with no body.
    const struct {
        const char* name;
        QByteArray input;
    } cases[] = {
        {"one byte", QByteArray("\x1f")},
        {"plain text", QByteArray("hello, this is not compressed")},
        {"header only", compressed.left(10)},
        {"cut in the body", compressed.left(compressed.size() / 2)},
        {"cut in the trailer", compressed.left(compressed.size() - 3)},
        {"wrong checksum", badChecksum},
        {"wrong length", badLength},
        {"damaged body", badBody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZipUtils::gzipInflate(c.input), std::nullopt);
    }
}

TEST(ZipUtils, OutputOverTheCapGivesNothing)
{
    const QByteArray original = textBlock(50'000);
    const QByteArray compressed = deflated(original);
    // The cap is inclusive: output of exactly the cap passes, one byte less gives nullopt, and a
    // cap of 0 rejects any non-empty output.
    EXPECT_EQ(ZipUtils::gzipInflate(compressed, original.size()), original);
    EXPECT_EQ(ZipUtils::gzipInflate(compressed, original.size() - 1), std::nullopt);
    EXPECT_EQ(ZipUtils::gzipInflate(compressed, 0), std::nullopt);

    // A small frame that would inflate beyond the configuration limit.
    const QByteArray bomb = deflated(QByteArray(20 * 1024 * 1024, '\0'));
    ASSERT_LT(bomb.size(), 64 * 1024);
    EXPECT_EQ(ZipUtils::gzipInflate(bomb), std::nullopt);
    // The same 20 MiB frame passes with kMaxInflatedFile as the cap, so that limit is at least 20
    // MiB.
    EXPECT_EQ(ZipUtils::gzipInflate(bomb, KTInputLimits::kMaxInflatedFile)->size(), 20 * 1024 * 1024);
}

TEST(ZipUtils, FollowingGzipMembersAreDecodedOtherTrailingBytesIgnored)
{
    const QByteArray first = textBlock(30'000);
    const QByteArray second("second member");
    // Two complete gzip members laid end to end.
    const QByteArray both = deflated(first) + deflated(second);

    EXPECT_EQ(ZipUtils::gzipInflate(both), first + second);
    EXPECT_EQ(ZipUtils::gzipInflate(both + deflated("third")), first + second + "third");
    // Trailing bytes that do not form a gzip member are dropped. This includes a lone 0x1f, which
    // is not taken as the start of a cut member.
    EXPECT_EQ(ZipUtils::gzipInflate(deflated(first) + "trailing garbage"), first);
    EXPECT_EQ(ZipUtils::gzipInflate(deflated(first) + "\x1f"), first);
    // A following member that is damaged spoils the whole block.
    EXPECT_EQ(ZipUtils::gzipInflate(both.left(both.size() - 4)), std::nullopt);
    // The cap counts the output of every member.
    EXPECT_EQ(ZipUtils::gzipInflate(both, first.size() + second.size() - 1), std::nullopt);
}

// Both magic bytes, 0x1f then 0x8b, must lead the input. A reversed pair and a zlib header are
// both refused.
TEST(ZipUtils, GzipMagicNeedsTwoBytes)
{
    const struct {
        QByteArray input;
        bool expected;
    } cases[] = {
        {QByteArray(), false},
        {QByteArray("\x1f"), false},
        {QByteArray("\x1f\x8b"), true},
        {QByteArray("\x1f\x8b\x08"), true},
        {QByteArray("\x8b\x1f"), false},
        {QByteArray("\x78\x9c"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZipUtils::isGzipData(c.input), c.expected) << c.input.toHex().constData();
}

}  // namespace
