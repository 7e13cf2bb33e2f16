/*
 * Forwards the delegate's clock-test entry to KTClockReceiveTest::start().
 */
#include "AppDelegateAdditions.h"

#include "KTClockReceiveTest.h"

void AppDelegateAdditions::startClockReceiveTest()
{
    KTClockReceiveTest::start();
}
