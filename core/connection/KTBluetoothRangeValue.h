#pragma once
// One control position of a legacy range command (KTBluetoothRangeCommand), addressed by screen,
// component and axis. On the wire the screen ID has 5 bits, the component ID 8, the axis number 4
// and the position 10 (P / 511).

#include <QString>

#include <cstdint>

struct KTBluetoothRangeValue {
    // The largest screen ID and axis number the wire can carry.
    static constexpr std::uint8_t kMaxScreenID = 31;
    static constexpr std::uint8_t kMaxAxisNumber = 15;

    std::uint8_t screenID = 0;
    std::uint8_t componentID = 0;
    std::uint8_t axisNumber = 0;
    // The position from 0 to 1; read back it can reach 1023 / 511, which the 10 bits allow.
    double rangeValue = 0;

    static KTBluetoothRangeValue rangeValueWithComponentID(std::uint8_t componentID, std::uint8_t screenID,
                                                           std::uint8_t axisNumber, double rangeValue)
    {
        return {screenID, componentID, axisNumber, rangeValue};
    }

    QString description() const;
};
