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

// Every argument is decided before the window system is touched: without a display these end
// as they would with one.
TEST(ProgramCommandLine, HelpAndVersionAnswerAndAnythingElseIsAUsageError)
{
    struct Case {
        QStringList arguments;
        int status;
        QStringList saidOnStandardOutput;
        QStringList saidOnStandardError;
    };
    const Case cases[] = {
        {{"--help"},
         0,
         {"Usage: velmora-rezerud [options]\n", "--version", "Environment:", "KTCENTRAL_USB_LOOPBACK_PORT", "KTCENTRAL_MIDI_API",
          "USBMUXD_SOCKET_ADDRESS", "SENTRY_DSN", "QT_LOGGING_RULES", "XDG_RUNTIME_DIR"},
         {}},
        {{"-h"}, 0, {"Usage:"}, {}},
        {{"--version"}, 0, {"Velmora Rezerud " VELMORA_PROJECT_VERSION}, {}},
        {{"--frobnicate"}, 2, {}, {"velmora-rezerud: Unknown option 'frobnicate'", "--help"}},
        {{"stray"}, 2, {}, {"Unexpected argument 'stray'"}},
        {{"-hv"}, 2, {}, {"Unknown option 'hv'"}},
        // Qt's own options are Qt's, with their values; what follows them is the program's.
        {{"-platform", "offscreen", "-reverse", "-style=fusion", "--version"},
         0,
         {"Velmora Rezerud " VELMORA_PROJECT_VERSION},
         {}},
        {{"-platform", "offscreen", "stray"}, 2, {}, {"Unexpected argument 'stray'"}},
        {{"-platform"}, 2, {}, {"Missing value after '-platform'"}},
    };
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = privateProgramEnvironment(home);
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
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
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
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
    explicit ProgramRun(const QProcessEnvironment& environment, const QStringList& arguments = {})
    {
        QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { said_ += process_.readAllStandardError(); });
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(VELMORA_PROGRAM_PATH), arguments);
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

// The environment of a program that runs on its own: no client app on the loop-back port, and MIDI
// on a JACK server nobody runs (the program runs on without it, and needs no server here).
QProcessEnvironment runningProgramEnvironment(const QTemporaryDir& home, const UnusedLoopbackPort& closedPort)
{
    QProcessEnvironment environment = privateProgramEnvironment(home);
    environment.insert(QStringLiteral("KTCENTRAL_USB_LOOPBACK_PORT"), QString::number(closedPort.port()));
    environment.insert(QStringLiteral("KTCENTRAL_MIDI_API"), QStringLiteral("jack"));
    environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"),
                       QStringLiteral("velmora-absent-") + QUuid::createUuid().toString(QUuid::Id128));
    return environment;
}

const QString kLaunched = QStringLiteral("------- App Launched -------");

// Qt's own options still reach Qt: without a display the program runs on the window system that
// -platform names.
TEST(ProgramCommandLine, QtsOwnOptionsReachQt)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    UnusedLoopbackPort closedPort;
    QProcessEnvironment environment = runningProgramEnvironment(home, closedPort);
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));

    ProgramRun program(environment, {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse")});
    ASSERT_TRUE(program.waitUntilSaid(kLaunched)) << program.said().toStdString();
    program.process().terminate();
    ASSERT_TRUE(program.waitUntilEnded());
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.said().toStdString();
    EXPECT_EQ(program.process().exitCode(), 0) << program.said().toStdString();
}

TEST(ProgramInstance, SecondStartSaysTheProgramRunsAndEndsWhileTheFirstRunsOn)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    UnusedLoopbackPort closedPort;
    QProcessEnvironment environment = runningProgramEnvironment(home, closedPort);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    ProgramRun first(environment);
    ASSERT_TRUE(first.waitUntilSaid(kLaunched)) << first.said().toStdString();

    for (int start = 0; start < 2; ++start) {
        ProgramRun second(environment);
        ASSERT_TRUE(second.waitUntilEnded()) << second.said().toStdString();
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process().exitCode(), 0);
        EXPECT_TRUE(second.said().contains(QStringLiteral("Velmora Rezerud is already running"))) << second.said().toStdString();
        EXPECT_FALSE(second.said().contains(kLaunched)) << second.said().toStdString();
    }
    ASSERT_TRUE(first.waitUntilSaid(QStringLiteral("a second start asked for the window"))) << first.said().toStdString();
    EXPECT_EQ(first.process().state(), QProcess::Running);

    // A crash leaves the socket behind; the next start runs all the same.
    ::kill(static_cast<pid_t>(first.process().processId()), SIGKILL);
    ASSERT_TRUE(first.waitUntilEnded());
    ASSERT_TRUE(QFile::exists(home.filePath(QStringLiteral("velmora-rezerud.socket"))));
    ProgramRun next(environment);
    ASSERT_TRUE(next.waitUntilSaid(kLaunched)) << next.said().toStdString();
    next.process().terminate();
    ASSERT_TRUE(next.waitUntilEnded());
    EXPECT_EQ(next.process().exitCode(), 0) << next.said().toStdString();
}

}  // namespace
