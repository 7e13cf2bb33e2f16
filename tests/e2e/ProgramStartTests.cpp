// The program's binary started from a shell: its command line, and one running instance per user.

#include "ProgramEnvironment.h"
#include "TestSupport.h"
#include "UsbTestPorts.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

using velmora::test::privateProgramEnvironment;
using velmora::test::waitUntil;

namespace {

TEST(ProgramCommandLine, HelpAndVersionAnswerAndAnythingElseIsAUsageError)
{
    struct Case {
        QStringList arguments;
        // Help and version answer without a window system at all.
        bool display;
        int status;
        QStringList saidOnStandardOutput;
        QStringList saidOnStandardError;
    };
    const Case cases[] = {
        {{"--help"}, false, 0,
         {"Usage:", "--version", "Environment:", "KTCENTRAL_USB_LOOPBACK_PORT", "KTCENTRAL_MIDI_API",
          "USBMUXD_SOCKET_ADDRESS", "SENTRY_DSN", "QT_LOGGING_RULES", "XDG_RUNTIME_DIR"},
         {}},
        {{"-h"}, false, 0, {"Usage:"}, {}},
        {{"--version"}, false, 0, {"Velmora Rezerud " VELMORA_PROJECT_VERSION}, {}},
        {{"--frobnicate"}, true, 2, {}, {"Unknown option 'frobnicate'", "--help"}},
        {{"stray"}, true, 2, {}, {"Unexpected argument 'stray'"}},
    };
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcessEnvironment environment = privateProgramEnvironment(home);
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (c.display)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VELMORA_PROGRAM_PATH), c.arguments);
        // A program that opened its window instead would not end by itself.
        const bool ended = program.waitForFinished(30000);
        if (!ended)
            program.kill();
        ASSERT_TRUE(ended);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.status) << err.toStdString();
        for (const QString& text : c.saidOnStandardOutput)
            EXPECT_TRUE(out.contains(text)) << text.toStdString() << " not in:\n" << out.toStdString();
        for (const QString& text : c.saidOnStandardError)
            EXPECT_TRUE(err.contains(text)) << text.toStdString() << " not in:\n" << err.toStdString();
    }
}

// One start of the program with what it says collected as it runs.
class ProgramRun {
public:
    explicit ProgramRun(const QProcessEnvironment& environment)
    {
        QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { said_ += process_.readAllStandardError(); });
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(VELMORA_PROGRAM_PATH), {});
    }
    ~ProgramRun()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(10000);
    }

    QProcess& process() { return process_; }
    QString said() const { return QString::fromUtf8(said_); }
    bool waitUntilSaid(const QString& text)
    {
        return waitUntil([&] { return said().contains(text); }, 30000);
    }
    bool waitUntilEnded()
    {
        return waitUntil([&] { return process_.state() == QProcess::NotRunning; }, 30000);
    }

private:
    QProcess process_;
    QByteArray said_;
};

TEST(ProgramInstance, SecondStartSaysTheProgramRunsAndEndsWhileTheFirstRunsOn)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    UnusedLoopbackPort closedPort;
    QProcessEnvironment environment = privateProgramEnvironment(home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KTCENTRAL_USB_LOOPBACK_PORT"), QString::number(closedPort.port()));
    // MIDI on a JACK server nobody runs: the program runs on without it, and needs no server here.
    environment.insert(QStringLiteral("KTCENTRAL_MIDI_API"), QStringLiteral("jack"));
    environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("velmora-absent-") + QUuid::createUuid().toString(QUuid::Id128));
    const QString launched = QStringLiteral("------- App Launched -------");

    ProgramRun first(environment);
    ASSERT_TRUE(first.waitUntilSaid(launched)) << first.said().toStdString();

    for (int start = 0; start < 2; ++start) {
        ProgramRun second(environment);
        ASSERT_TRUE(second.waitUntilEnded()) << second.said().toStdString();
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process().exitCode(), 0);
        EXPECT_TRUE(second.said().contains(QStringLiteral("Velmora Rezerud is already running"))) << second.said().toStdString();
        EXPECT_FALSE(second.said().contains(launched)) << second.said().toStdString();
    }
    ASSERT_TRUE(first.waitUntilSaid(QStringLiteral("a second start asked for the window"))) << first.said().toStdString();
    EXPECT_EQ(first.process().state(), QProcess::Running);

    // A crash leaves the socket behind; the next start runs all the same.
    ::kill(static_cast<pid_t>(first.process().processId()), SIGKILL);
    ASSERT_TRUE(first.waitUntilEnded());
    ASSERT_TRUE(QFile::exists(home.filePath(QStringLiteral("velmora-rezerud.socket"))));
    ProgramRun next(environment);
    ASSERT_TRUE(next.waitUntilSaid(launched)) << next.said().toStdString();
    next.process().terminate();
    ASSERT_TRUE(next.waitUntilEnded());
    EXPECT_EQ(next.process().exitCode(), 0) << next.said().toStdString();
}

}  // namespace
