#include "KTCommandLine.h"

#include "VelmoraCoreMac/KTAdditions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Every variable the program or the libraries it drives read, with what it changes.
const std::pair<const char*, const char*> kEnvironment[] = {
    {"KTCENTRAL_MIDI_API", "\"jack\" publishes the MIDI source on JACK instead of the ALSA sequencer"},
    {"JACK_DEFAULT_SERVER", "the JACK server to use (\"default\" when unset)"},
    {"KTCENTRAL_USB_LOOPBACK_PORT", "the port of the loop-back USB channel to 127.0.0.1 (4699 when unset)"},
    {"USBMUXD_SOCKET_ADDRESS", "usbmuxd's socket, UNIX:/path or host:port (/var/run/usbmuxd when unset)"},
    {"KTCENTRAL_PREVIEW_STATE", "shows a design preview (1a to 1e) in place of the live window"},
    {"KTCENTRAL_DUMP_LAYOUT", "logs the window's layout 1.5 s after start and quits (YES, true, 1)"},
    {"SENTRY_DSN", "where crash reports go, once you have agreed to send them"},
    {"KTCENTRAL_SENTRY_TEST", "sends a test crash report at start; \"crash\" crashes on purpose"},
    {"QT_LOGGING_RULES", "turns log lines on or off, e.g. \"velmora.*.debug=true\""},
    {"QT_QPA_PLATFORM", "the window system: xcb, wayland, or offscreen (no window)"},
    {"XDG_RUNTIME_DIR", "where a running instance is found and a PipeWire session is looked for"},
    {"XDG_CONFIG_HOME", "settings, in VelmoraApps/Velmora Rezerud.conf (~/.config when unset)"},
    {"XDG_CACHE_HOME", "the log file the feedback mail attaches, CentralLogs.log (~/.cache when unset)"},
};

// The options Qt's application object takes out of the arguments for itself (window system, style,
// session; the X11 ones as Qt's X11 support takes them): let through to it, hidden from the help.
const char* const kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "qwindowtitle", "qwindowicon", "session",
    "style",    "stylesheet",         "qmljsdebugger", "display", "geometry",        "title",        "icon",        "name",
    "visual",
};
const char* const kQtOptionsAlone[] = {"reverse", "widgetcount", "testability", "nograb", "dograb"};

void print(FILE* stream, const QString& text)
{
    std::fputs(qPrintable(text), stream);
    std::fflush(stream);
}

QString versionText()
{
    QString text = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
    if (const std::optional<QString> build = KTAdditions::buildNumber(); build && !build->isEmpty())
        text += QStringLiteral(" (%1)").arg(*build);
    return text + QLatin1Char('\n');
}

}  // namespace

QString KTCommandLine::environmentHelp()
{
    int width = 0;
    for (const auto& [name, meaning] : kEnvironment)
        width = std::max(width, static_cast<int>(std::strlen(name)));
    QString text = QStringLiteral("Environment:\n");
    for (const auto& [name, meaning] : kEnvironment)
        text += QStringLiteral("  %1  %2\n").arg(QLatin1String(name), -width).arg(QLatin1String(meaning));
    return text;
}

std::optional<int> KTCommandLine::answer(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString program =
        arguments.isEmpty() ? QStringLiteral("velmora-rezerud") : QFileInfo(arguments.constFirst()).fileName();

    QCommandLineParser parser;
    // Qt's options are single words after one dash (-platform), so ours are read the same way: -hv
    // is an option of that name, not -h and -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Plays the controls of the controller app on an iPad or iPhone, connected over Bluetooth LE or USB,\n"
        "as MIDI from the source \"Velmora Rezerud Output\"."));
    // Not Qt's own help option: its --help-all would list options of Qt's that the program's users
    // have no use for.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    auto letThrough = [&parser](const char* name, const QString& valueName) {
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), valueName);
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    };
    for (const char* name : kQtOptionsWithValue)
        letThrough(name, QStringLiteral("value"));
    for (const char* name : kQtOptionsAlone)
        letThrough(name, QString());
    const bool understood = parser.parse(arguments);

    if (parser.isSet(help)) {
        // Qt's first line names the program by the path it was started with (or by a stand-in, as
        // long as no application object exists): the usage line names it as the user types it.
        QString text = parser.helpText();
        text.replace(0, text.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: %1 [options]").arg(program));
        print(stdout, text + QLatin1Char('\n') + environmentHelp());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, versionText());
        return 0;
    }
    QString error;
    if (!understood)
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    if (error.isEmpty())
        return std::nullopt;
    print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, error));
    return kUsageErrorStatus;
}
