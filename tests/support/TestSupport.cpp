/*
 * Helpers every test program shares: hex text turned into message bytes and back, three-byte
 * channel messages, and a rerun of one test in a child process. runTestInChildProcess starts this
 * same test binary again, filtered to one test, with a marker variable set while it spawns. It
 * then polls the child through waitUntil until the child ends or the timeout passes.
 */
#include "TestSupport.h"

#include "KTUserDefaults.h"

#include <QCoreApplication>

#include <csignal>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::test {

QByteArray hex(const char* text)
{
    QByteArray compact(text);
    // Blanks are removed so the hex digits run on unbroken: "B0 07 7F" becomes "B0077F", which
    // gives the three bytes B0, 07 and 7F.
    compact.replace(' ', QByteArray());
    return QByteArray::fromHex(compact);
}

std::span<const std::uint8_t> view(const QByteArray& message)
{
    // The span points into the array's own storage, so it holds only while message lives
    // unchanged.
    return {reinterpret_cast<const std::uint8_t*>(message.constData()), static_cast<std::size_t>(message.size())};
}

QByteArray bytes(std::span<const std::uint8_t> message)
{
    return QByteArray(reinterpret_cast<const char*>(message.data()), static_cast<qsizetype>(message.size()));
}

std::optional<int> runTestInChildProcess(const char* testName, const char* childVariable, int timeoutMs, int stdoutFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With -1 no action is added, and the child writes to this process's standard output.
    if (stdoutFd != -1)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    const QByteArray filter = QByteArray("--gtest_filter=") + testName;
    // The child gets just its own path and one --gtest_filter argument, so it runs testName alone.
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(filter.constData()), nullptr};
    ::setenv(childVariable, "1", 1);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.constData(), &actions, nullptr, argv, environ);
    ::unsetenv(childVariable);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    // waitpid with WNOHANG returns the child's pid only once it has ended; the raw wait status is
    // handed back for the caller to decode.
    if (waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, timeoutMs))
        return status;
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
}

void prepareTestProcess()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KTUserDefaults::useTemporaryStoreForTesting();
}

QByteArray message3(int status, int first, int second)
{
    // A one-byte array holding the status, then the two data bytes, each int cut to a char.
    return QByteArray{1, char(status)} + char(first) + char(second);
}

QByteArray controlChange(int controller, int value, int channel)
{
    // The channel goes in the status's low four bits: channel 2, controller 7, value 100 gives B2
    // 07 64.
    return message3(0xB0 | channel, controller, value);
}

QByteArray noteOn(int note)
{
    return message3(0x90, note, 100);
}

QByteArray noteOff(int note)
{
    return message3(0x80, note, 0);
}

QList<QByteArray> hexList(std::initializer_list<const char*> messages)
{
    QList<QByteArray> list;
    for (const char* message : messages)
        list.append(hex(message));
    return list;
}

std::string shown(const QList<QByteArray>& messages)
{
    QByteArray text;
    for (const QByteArray& message : messages)
        text += (text.isEmpty() ? "" : " | ") + message.toHex(' ');
    return text.toStdString();
}

}  // namespace velmora::test

// Sanitizer builds: every test program prints a stack for undefined behaviour. (Read by the runtime
// before main; harmless in plain builds, where nothing calls it.)
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}
