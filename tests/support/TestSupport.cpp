#include "TestSupport.h"

#include "KTUserDefaults.h"

namespace velmora::test {

QByteArray hex(const char* text)
{
    QByteArray compact(text);
    compact.replace(' ', QByteArray());
    return QByteArray::fromHex(compact);
}

void prepareTestProcess()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KTUserDefaults::useTemporaryStoreForTesting();
}

}  // namespace velmora::test

// Sanitizer builds: every test program prints a stack for undefined behaviour. (Read by the runtime
// before main; harmless in plain builds, where nothing calls it.)
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}
