// The joining of a client's Bluetooth LE notifications into messages, bytes in, messages out.

#include "KTBluetoothMessageAssembler.h"

#include <QByteArrayList>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Status = KTBluetoothMessageAssembler::Status;

// Checks that the assembler joins notifications into messages ended by "||", drops a message that
// grows past its limit together with the rest of it, and then goes on with the next message. Every
// case goes through feedAll, which gathers the status of each feed and each message the callback
// hands out. Each case then compares both lists and checks that the assembler is left idle.
constexpr std::size_t kLimit = 8;

struct Fed {
    QByteArrayList messages;
    std::vector<Status> statuses;
};

// Feeds the notifications in order to one assembler. Each message is copied out because a
// QByteArrayView does not own its bytes.
Fed feedAll(KTBluetoothMessageAssembler& assembler, const QByteArrayList& notifications)
{
    Fed fed;
    for (const QByteArray& notification : notifications)
        fed.statuses.push_back(assembler.feed(notification, [&](QByteArrayView message) { fed.messages << message.toByteArray(); }));
    return fed;
}

struct AssemblerCase {
    const char* name;
    QByteArrayList notifications;
    QByteArrayList messages;
    std::vector<Status> statuses;
};

TEST(BluetoothMessageAssembler, JoinsDropsAndGoesOn)
{
    // With kLimit at 8, "1234" then "5678||" makes 8 bytes and is delivered. "12345" then "6789"
    // reaches 9 bytes and is TooLong, and "more" and "end||" are Skipped until a notification
    // ending in "||" closes that message, so "ok||" is the next message. A "||" counts only as a
    // notification's last two bytes.
    const AssemblerCase cases[] = {
        {"one notification", {"\x03\x90<\x7F||"}, {"\x03\x90<\x7F"}, {Status::Delivered}},
        {"split in three", {"ab", "cd", "e||"}, {"abcde"}, {Status::NeedMore, Status::NeedMore, Status::Delivered}},
        {"the marker alone ends an empty message", {"||"}, {""}, {Status::Delivered}},
        {"a marker inside a notification is data", {"a||b", "c||"}, {"a||bc"}, {Status::NeedMore, Status::Delivered}},
        {"a marker split over two notifications ends nothing", {"ab|", "|", "c||"}, {"ab||c"},
         {Status::NeedMore, Status::NeedMore, Status::Delivered}},
        {"messages back to back", {"a||", "b||"}, {"a", "b"}, {Status::Delivered, Status::Delivered}},
        {"exactly the limit", {"1234", "5678||"}, {"12345678"}, {Status::NeedMore, Status::Delivered}},
        {"over the limit: dropped with its rest, the next one taken",
         {"12345", "6789", "more", "end||", "ok||"},
         {"ok"},
         {Status::NeedMore, Status::TooLong, Status::Skipped, Status::Skipped, Status::Delivered}},
        {"over the limit in its last notification", {"123456789||", "ok||"}, {"ok"}, {Status::TooLong, Status::Delivered}},
    };
    for (const AssemblerCase& c : cases) {
        SCOPED_TRACE(c.name);
        KTBluetoothMessageAssembler assembler(kLimit);
        const Fed fed = feedAll(assembler, c.notifications);
        EXPECT_EQ(fed.messages, c.messages);
        EXPECT_EQ(fed.statuses, c.statuses);
        // Every case ends on a delivered or dropped message, so nothing may be half built or still
        // being skipped.
        EXPECT_FALSE(assembler.isReceiving());
        EXPECT_FALSE(assembler.isDiscarding());
    }
}

// However a message is split into two notifications, the same message comes out: a range packet
// and a configuration, each followed by another message on the same characteristic.
TEST(BluetoothMessageAssembler, SameMessageWhereverItIsSplit)
{
    // The body is built with an explicit length of 8 so that its 0x00 bytes are kept.
    const QByteArray bodies[] = {QByteArray("\x01\x02\x00\x81\xFF\x05\x01\x00", 8), QByteArray("{\"dataWrappers\":[]}")};
    for (const QByteArray& body : bodies) {
        // At split 0 an empty notification comes first. At split equal to the size the whole body
        // is sent, then "||" on its own. A limit of 1024 keeps both bodies clear of TooLong.
        for (qsizetype split = 0; split <= body.size(); ++split) {
            SCOPED_TRACE(split);
            KTBluetoothMessageAssembler assembler(1024);
            const Fed fed = feedAll(assembler, {body.first(split), body.sliced(split) + "||", "next||"});
            EXPECT_EQ(fed.messages, (QByteArrayList{body, "next"}));
        }
    }
}

TEST(BluetoothMessageAssembler, ResetForgetsTheMessageBegun)
{
    KTBluetoothMessageAssembler assembler(kLimit);
    feedAll(assembler, {"half"});
    EXPECT_TRUE(assembler.isReceiving());
    // "half" has no marker, so it waits in the buffer. After reset, "new||" gives "new" rather
    // than "halfnew".
    EXPECT_EQ(assembler.buffer(), "half");
    assembler.reset();
    EXPECT_EQ(feedAll(assembler, {"new||"}).messages, QByteArrayList{"new"});
}

}  // namespace
