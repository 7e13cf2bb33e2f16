#include "KTProcessEnd.h"

#include "VelmoraCoreMac/KTLog.h"
#include "VelmoraCoreMac/KTMIDIClient.h"

#include <cstdio>
#include <cstdlib>

void KTProcessEnd::endAtOnceWhileMIDIWorkIsPending(int status)
{
    if (!KTMIDIClient::backgroundWorkPending())
        return;
    // std::_Exit runs no exit handlers, the log writer's own drain among them.
    KTLog::finishStandardOutput();
    std::fflush(nullptr);
    std::_Exit(status);
}
