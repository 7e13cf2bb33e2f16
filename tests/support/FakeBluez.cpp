/*
 * Runs a private system bus and a dbusmock-based BlueZ as child processes and steers the mock over
 * a dedicated control connection. instance() starts both once per process. start() launches
 * dbus-daemon with a generated config and waits for its socket. It then points the process's
 * system-bus variables at that bus, launches the mock and waits until the mock owns org.bluez.
 * Each control method is a blocking call, either on the mock's interface at the root path or a
 * Properties.Get on an object, and a failed call leaves its D-Bus error in lastError(). Process
 * ids and the temporary folder live in plain globals so the exit handler can end and remove them.
 */
#include "FakeBluez.h"

#include "BluetoothClientService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, copied by spawn() at call time, so a child sees any variable set before
// it is spawned.
extern char** environ;

namespace velmora::test {

namespace {

// Debian's python3-dbusmock belongs to this interpreter; the python3 first on PATH may be another.
constexpr char kPython[] = "/usr/bin/python3";
// Generous: a loaded CI machine starts python slowly.
constexpr int kStartTimeoutMs = 30000;
// Bounds each blocking control call, including ReloadConfig.
constexpr int kCallTimeoutMs = 10000;

const QString kBluez = QStringLiteral("org.bluez");
const QString kMock = QStringLiteral("org.bluez.Mock");
const QString kDbusMock = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// What the exit handler ends; plain values, since it runs after Qt has shut down.
pid_t busPid = -1;
pid_t mockPid = -1;
std::string temporaryFolder;

void endProcesses()
{
    // Ends the mock before the bus; each pid is reaped with a blocking waitpid and set to -1, so a
    // second call signals nothing.
    for (pid_t* pid : {&mockPid, &busPid}) {
        if (*pid > 0) {
            ::kill(*pid, SIGTERM);
            ::waitpid(*pid, nullptr, 0);
            *pid = -1;
        }
    }
    if (!temporaryFolder.empty()) {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of an exit handler.
        std::filesystem::remove_all(temporaryFolder, ignored);
    }
}

// Starts a program with its output in a log file. It gets SIGTERM when this process ends, however
// it ends, so a crashed test leaves no daemon behind.
pid_t spawn(const QStringList& arguments, const QString& logPath)
{
    // Every buffer is built before fork, because the child may only make async-signal-safe calls;
    // argStorage owns the bytes that argv points into and must outlive execve.
    std::vector<QByteArray> argStorage;
    for (const QString& argument : arguments)
        argStorage.push_back(argument.toLocal8Bit());
    // execve does not search PATH, so arguments[0] must be a full path; the callers pass
    // findExecutable's result or the absolute interpreter path.
    std::vector<char*> argv;
    for (QByteArray& argument : argStorage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Another interpreter's module path would hide Debian's modules from /usr/bin/python3.
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("PYTHONPATH=") && !text.starts_with("PYTHONHOME="))
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);
    const QByteArray log = logPath.toLocal8Bit();
    const pid_t parent = ::getpid();

    // The parent gets the child's pid back here, or -1 when fork fails.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Child: only async-signal-safe calls until exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the death signal would never come, so the child
    // quits at once.
    if (::getppid() != parent)
        ::_exit(1);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A file that cannot be opened leaves the inherited descriptor in place.
    if (in >= 0)
        ::dup2(in, 0);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

bool hasExited(pid_t pid)
{
    int status = 0;
    // True only once the child has been reaped; WNOHANG makes the call return at once while the
    // child still runs.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

QString tail(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    // Keeps the last 1500 bytes of the log, trimmed, or an empty string when the file cannot be
    // read.
    return QString::fromLocal8Bit(text.right(1500)).trimmed();
}

}  // namespace

struct FakeBluez::Private {
    QString folder;
    QString configPath;
    QString address;
    // Empty until start() connects; every control method dereferences it, so they need a
    // successful start.
    std::optional<QDBusConnection> control;
    // Mutable because const queries also record failures; a successful call leaves the previous
    // error in place.
    mutable QString lastError;

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kBluez, path, interface, method);
        message.setArguments(arguments);
        // Blocks this thread up to kCallTimeoutMs; a timeout also comes back as an error message.
        const QDBusMessage reply = control->call(message, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage)
            lastError = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return reply;
    }

    QDBusMessage mock(const QString& method, const QVariantList& arguments = {}) const
    {
        return call(QStringLiteral("/"), kMock, method, arguments);
    }

    bool writeConfig(bool bluezDenied) const
    {
        QFile config(configPath);
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The deny rule goes inside the default policy after the allow rules, and the later rule
        // takes precedence for that destination and interface.
        const QString denial = bluezDenied ? QStringLiteral(
                                                 R"(    <deny send_destination="org.bluez" send_interface="org.freedesktop.DBus.ObjectManager"/>
)")
                                           : QString();
        // %1 becomes the listen address and %2 the optional deny line, e.g.
        // <listen>unix:path=<folder>/system_bus_socket</listen>.
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
%2  </policy>
</busconfig>
)").arg(address, denial).toUtf8());
        return true;
    }

    QVariant property(const QString& path, const QString& interface, const QString& name) const
    {
        const QDBusMessage reply = call(path, kProperties, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Properties.Get wraps the value in a variant; a failed call yields an invalid QVariant,
        // which isConnected and isNotifying read as false.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
};

// Returns the reply's first argument as text, or an empty string when the reply carries no
// arguments.
static QString firstString(const QDBusMessage& reply)
{
    return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
}

static QStringList firstStringList(const QDBusMessage& reply)
{
    return reply.arguments().isEmpty() ? QStringList() : reply.arguments().first().toStringList();
}

FakeBluez* FakeBluez::instance(QString* whyNot)
{
    // Start is tried only once; later calls return the same instance, or null with the first
    // attempt's reason.
    static FakeBluez* fake = nullptr;
    static QString failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        // Built with new because the constructor is private and make_unique cannot reach it.
        auto candidate = std::unique_ptr<FakeBluez>(new FakeBluez);
        if (candidate->start(&failure))
            fake = candidate.release();  // lives until the process ends; endProcesses() cleans up
    }
    if (!fake && whyNot)
        *whyNot = failure;
    return fake;
}

FakeBluez::FakeBluez() : d(std::make_unique<Private>()) {}

FakeBluez::~FakeBluez() = default;

bool FakeBluez::start(QString* whyNot)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        *whyNot = QStringLiteral("dbus-daemon is not installed (Debian package dbus)");
        return false;
    }
    if (!QFileInfo(QString::fromLatin1(kPython)).isExecutable()) {
        *whyNot = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(kPython));
        return false;
    }
    const QString templatePath = QStringLiteral(VELMORA_FAKE_BLUEZ_TEMPLATE);
    if (!QFileInfo::exists(templatePath)) {
        *whyNot = QStringLiteral("the fake BlueZ template is missing: ") + templatePath;
        return false;
    }

    // Not auto-removed, because the exit handler deletes it after the daemons have ended.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/velmora-fakebluez-XXXXXX"));
    if (!folder.isValid()) {
        *whyNot = QStringLiteral("no temporary folder");
        return false;
    }
    folder.setAutoRemove(false);
    d->folder = folder.path();
    temporaryFolder = d->folder.toStdString();
    // Registered before any child is spawned, so a failure later in start() still gets cleaned up.
    std::atexit(endProcesses);

    const QString socket = d->folder + QStringLiteral("/system_bus_socket");
    d->address = QStringLiteral("unix:path=") + socket;
    d->configPath = d->folder + QStringLiteral("/bus.conf");
    if (!d->writeConfig(false)) {
        *whyNot = QStringLiteral("cannot write the bus configuration");
        return false;
    }

    const QString busLog = d->folder + QStringLiteral("/dbus-daemon.log");
    // --nofork keeps dbus-daemon in the spawned process, so busPid is the pid that the exit
    // handler signals.
    busPid = spawn({daemon, QStringLiteral("--config-file=") + d->configPath, QStringLiteral("--nofork"),
                    QStringLiteral("--nosyslog")},
                   busLog);
    if (busPid < 0) {
        *whyNot = QStringLiteral("cannot start dbus-daemon");
        return false;
    }

    // One deadline covers both waits below, bus and mock together.
    QDeadlineTimer deadline(kStartTimeoutMs);
    const QString connectionName = QStringLiteral("velmora-fakebluez-control");
    while (!d->control) {
        if (QFileInfo::exists(socket)) {
            // Until the daemon listens, connecting fails; the named connection is then dropped so
            // the same name can be tried again on the next pass.
            QDBusConnection connection = QDBusConnection::connectToBus(d->address, connectionName);
            if (connection.isConnected())
                d->control = connection;
            else
                QDBusConnection::disconnectFromBus(connectionName);
        }
        if (d->control)
            break;
        // Stops early when the daemon has exited, reporting the end of its log.
        if (hasExited(busPid) || deadline.hasExpired()) {
            *whyNot = QStringLiteral("dbus-daemon did not come up: ") + tail(busLog);
            return false;
        }
        QThread::msleep(20);
    }

    // Before anything in the process opens the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", d->address.toLocal8Bit());
    qputenv("BLUETOOTH_FORCE_DBUS_LE_VERSION", "5.66");

    const QString mockLog = d->folder + QStringLiteral("/fake-bluez.log");
    // Spawned after the variables are set, so the mock inherits the bus address through its
    // environment and its --system option lands on the private bus.
    mockPid = spawn({QString::fromLatin1(kPython), QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                     QStringLiteral("--template"), templatePath},
                    mockLog);
    // The mock is ready once it owns org.bluez on the bus.
    while (!d->control->interface()->isServiceRegistered(kBluez)) {
        if (hasExited(mockPid)) {
            // Cleared so the exit handler does not signal a pid that hasExited already reaped.
            mockPid = -1;
            *whyNot = QStringLiteral("the fake BlueZ (python3-dbusmock) did not start: ") + tail(mockLog);
            return false;
        }
        if (deadline.hasExpired()) {
            *whyNot = QStringLiteral("the fake BlueZ did not claim org.bluez in time: ") + tail(mockLog);
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

QString FakeBluez::busAddress() const
{
    return d->address;
}

QString FakeBluez::lastError() const
{
    return d->lastError;
}

void FakeBluez::reset()
{
    // The denial is lifted first; then dbusmock's own Reset on the root path is asked to clear the
    // mock's objects.
    setBluezDenied(false);
    d->call(QStringLiteral("/"), kDbusMock, QStringLiteral("Reset"));
}

void FakeBluez::setBluezDenied(bool denied)
{
    d->writeConfig(denied);
    // The bus daemon reads its configuration again before it answers.
    QDBusMessage reload = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                         QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig"));
    // Blocks until the daemon replies; the reply is not checked and does not update lastError.
    d->control->call(reload, QDBus::Block, kCallTimeoutMs);
}

QString FakeBluez::addAdapter(const QString& name)
{
    // The second argument is a fixed system name passed through to the mock.
    return firstString(d->mock(QStringLiteral("AddAdapter"), {name, QStringLiteral("velmora-test")}));
}

void FakeBluez::removeAdapter(const QString& name)
{
    d->mock(QStringLiteral("RemoveAdapterWithDevices"), {name});
}

void FakeBluez::setPowered(bool powered, const QString& adapterName)
{
    d->mock(QStringLiteral("SetPowered"), {adapterName, powered});
}

QString FakeBluez::addLeDevice(const QString& address, const QString& name, const QStringList& serviceUuids,
                               const QString& adapterName)
{
    // The adapter name comes first in the mock's argument order, although it is the last parameter
    // here.
    return firstString(d->mock(QStringLiteral("AddLeDevice"), {adapterName, address, name, serviceUuids}));
}

QString FakeBluez::addRememberedDevice(const QString& address, const QString& name, const QStringList& serviceUuids,
                                       const QString& adapterName)
{
    const QString path = addLeDevice(address, name, serviceUuids, adapterName);
    // An RSSI of 0 makes the mock forget the signal, leaving the device known but not heard.
    setRssi(path, 0);
    return path;
}

void FakeBluez::setRssi(const QString& devicePath, qint16 rssi)
{
    // fromValue keeps the type qint16, which QtDBus marshals as a D-Bus int16 rather than an
    // int32.
    d->mock(QStringLiteral("SetRssi"), {devicePath, QVariant::fromValue(rssi)});
}

QString FakeBluez::addGattService(const QString& devicePath, const QString& serviceUuid,
                                  const QList<Characteristic>& characteristics)
{
    QStringList uuids;
    QStringList flags;
    // Builds two parallel lists where index i of each describes the same characteristic, e.g.
    // flags {"notify", "write-without-response"} become "notify,write-without-response".
    for (const Characteristic& characteristic : characteristics) {
        uuids.append(characteristic.uuid);
        flags.append(characteristic.flags.join(QLatin1Char(',')));
    }
    return firstString(d->mock(QStringLiteral("AddGattService"), {devicePath, serviceUuid, uuids, flags}));
}

QString FakeBluez::addClientService(const QString& devicePath)
{
    // The order of this list fixes the characteristic indices: out is 0, in is 1, realtime is 2.
    return addGattService(devicePath, kServiceText,
                          {{kOutText, {QStringLiteral("notify"), QStringLiteral("write-without-response")}},
                           {kInText, {QStringLiteral("notify")}},
                           {kRealtimeText, {QStringLiteral("notify")}}});
}

QString FakeBluez::characteristicPath(const QString& servicePath, int index)
{
    // The index becomes four lowercase hex digits, e.g. 10 gives <service>/char000a and 2 gives
    // <service>/char0002.
    return servicePath + QStringLiteral("/char%1").arg(index, 4, 16, QLatin1Char('0'));
}

void FakeBluez::setConnectError(const QString& devicePath, const QString& errorName)
{
    d->mock(QStringLiteral("SetConnectError"), {devicePath, errorName});
}

void FakeBluez::dropLink(const QString& devicePath)
{
    d->mock(QStringLiteral("DropLink"), {devicePath});
}

bool FakeBluez::pushValue(const QString& characteristicPath, const QByteArray& value)
{
    // Only a plain method reply counts as success; an error reply has already been stored in
    // lastError.
    return d->mock(QStringLiteral("PushValue"), {characteristicPath, value}).type() == QDBusMessage::ReplyMessage;
}

void FakeBluez::notifyOnSubscribe(const QString& characteristicPath, const QByteArray& value)
{
    d->mock(QStringLiteral("NotifyOnSubscribe"), {characteristicPath, value});
}

bool FakeBluez::isConnected(const QString& devicePath) const
{
    return d->property(devicePath, QStringLiteral("org.bluez.Device1"), QStringLiteral("Connected")).toBool();
}

bool FakeBluez::isNotifying(const QString& characteristicPath) const
{
    return d->property(characteristicPath, QStringLiteral("org.bluez.GattCharacteristic1"), QStringLiteral("Notifying")).toBool();
}

QList<QByteArray> FakeBluez::writtenValues(const QString& characteristicPath) const
{
    const QDBusMessage reply = d->mock(QStringLiteral("WrittenValues"), {characteristicPath});
    if (reply.arguments().isEmpty())
        return {};
    // qdbus_cast unpacks the returned D-Bus argument into a list of byte arrays.
    return qdbus_cast<QList<QByteArray>>(reply.arguments().first());
}

QStringList FakeBluez::writeTypes(const QString& characteristicPath) const
{
    return firstStringList(d->mock(QStringLiteral("WriteTypes"), {characteristicPath}));
}

QStringList FakeBluez::calls(const QString& objectPath) const
{
    return firstStringList(d->mock(QStringLiteral("CallNames"), {objectPath}));
}

}  // namespace velmora::test
