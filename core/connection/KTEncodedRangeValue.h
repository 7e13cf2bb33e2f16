#pragma once
// One control position of a range packet: which data wrapper, which of its axes, where (0 to 1),
// and a 2-bit state. A plain value so a packet decodes without an allocation per value.

#include <QString>

#include <cstdint>

struct KTEncodedRangeValue {
    // The numeric identifier of a data wrapper of the client's configuration (10 bits on the wire).
    std::uint64_t dataWrapperID = 0;
    // 3 bits on the wire; larger numbers are written as 7.
    std::uint8_t axisNumber = 0;
    // The axis position from 0 to 1 (9 bits on the wire: P / 511).
    double rangeValue = 0;
    // 2 bits on the wire.
    std::uint8_t state = 0;

    static KTEncodedRangeValue rangeValueWithDataWraperID(std::uint64_t dataWrapperID, std::uint8_t axisNumber,
                                                          double rangeValue, std::uint8_t state = 0)
    {
        return {dataWrapperID, axisNumber, rangeValue, state};
    }

    QString description() const;
};
