#pragma once
// The program's extensions to its application delegate. initLogger is the place to set up logging
// at launch; the framework's logging categories need nothing, so it does nothing.

class AppDelegateAdditions {
public:
    AppDelegateAdditions() = delete;

    static void initLogger() {}
    // Opens the MIDI clock test window on an engine of its own (KTClockReceiveTest); nothing calls it.
    static void startClockReceiveTest();
};
