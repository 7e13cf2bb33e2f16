#pragma once
// Tests on the fake bluetoothd (FakeBluez.h): each starts with one powered adapter, hci0, and
// nothing else, and is skipped where this machine cannot run the fake.

#include "FakeBluez.h"

#include <gtest/gtest.h>

namespace velmora::test {

class FakeBluezTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString whyNot;
        bluez = FakeBluez::instance(&whyNot);
        if (!bluez)
            GTEST_SKIP() << "no fake BlueZ on this machine: " << whyNot.toStdString();
        bluez->reset();
        bluez->addAdapter();
    }

    FakeBluez* bluez = nullptr;
};

}  // namespace velmora::test
