#include "MidiFlood.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace velmora::test {

namespace {

// Faders only (16 to 31, general purpose controllers): the values of a fader thin out while the
// reader is behind, where bank select or data entry would wait in order, each in a place of its own.
constexpr int kFirstFloodController = 16;
constexpr int kFloodControllers = 16;

bool isFloodControlChange(const QByteArray& message)
{
    return message.size() == 3 && std::uint8_t(message[0]) == 0xB0 && message[1] >= kFirstFloodController
        && message[1] < kFirstFloodController + kFloodControllers;
}

std::size_t floodIndex(const QByteArray& message)
{
    return std::size_t(message[1] - kFirstFloodController);
}

}  // namespace

QList<QByteArray> controllerFlood()
{
    QList<QByteArray> flood{hex("90 3C 64")};
    for (int value = 0; value < 128; ++value) {
        for (int controller = 0; controller < kFloodControllers; ++controller)
            flood.append(QByteArray{"\xB0", 1} + char(kFirstFloodController + controller) + char(value));
    }
    flood.append(hex("80 3C 00"));
    return flood;
}

bool endsControllerFlood(const QList<QByteArray>& messages)
{
    std::array<int, kFloodControllers> last;
    last.fill(-1);
    for (const QByteArray& message : messages) {
        if (isFloodControlChange(message))
            last[floodIndex(message)] = message[2];
    }
    std::array<int, kFloodControllers> allTop;
    allTop.fill(127);
    return last == allTop && messages.contains(hex("80 3C 00"));
}

void expectControllerValuesRise(const QList<QByteArray>& messages)
{
    std::array<int, kFloodControllers> previous;
    previous.fill(-1);
    for (const QByteArray& message : messages) {
        if (!isFloodControlChange(message))
            continue;
        const std::size_t index = floodIndex(message);
        EXPECT_GT(int(message[2]), previous[index]) << "controller " << int(message[1]);
        previous[index] = message[2];
    }
}

}  // namespace velmora::test
