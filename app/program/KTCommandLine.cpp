/*
 * Answers the command line before the program runs. A quick scan of raw argv spots help or version
 * requests early, and answer() parses the arguments Qt leaves with QCommandLineParser. It prints
 * help (with the environment table appended) or the version to standard output and returns 0. It
 * prints a usage error to standard error and returns 2, or returns nothing when the program should
 * start.
 */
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

// The spellings of --help and --version, answered before any window system is touched.
const char* const kAnswerOnlyOptions[] = {"-h", "--help", "-?", "-v", "--version"};

// Flushed at once, since the caller may end the process right after the text is printed.
void print(FILE* stream, const QString& text)
{
    std::fputs(qPrintable(text), stream);
    std::fflush(stream);
}

QString versionText()
{
    // For example, name "Velmora Rezerud", version "1.4" and build "812" give "Velmora Rezerud 1.4
    // (812)"; an absent or empty build number leaves the parentheses off.
    QString text = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
    if (const std::optional<QString> build = KTAdditions::buildNumber(); build && !build->isEmpty())
        text += QStringLiteral(" (%1)").arg(*build);
    return text + QLatin1Char('\n');
}

}  // namespace

bool KTCommandLine::asksForHelpOrVersion(int argc, const char* const* argv)
{
    // Index 0 is the program's name and is skipped. Only whole arguments equal to one of the five
    // spellings count, so "--help=x" or "-hv" is not matched here and is left to answer().
    for (int i = 1; i < argc; ++i) {
        for (const char* option : kAnswerOnlyOptions) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

QString KTCommandLine::environmentHelp()
{
    // The longest name is KTCENTRAL_USB_LOOPBACK_PORT, 27 characters. The negative field width
    // pads every name on the right to that width, so all meanings start in one column.
    int width = 0;
    for (const auto& [name, meaning] : kEnvironment)
        width = std::max(width, static_cast<int>(std::strlen(name)));
    QString text = QStringLiteral("Environment:\n");
    for (const auto& [name, meaning] : kEnvironment)
        text += QStringLiteral("  %1  %2\n").arg(QLatin1String(name), -width).arg(QLatin1String(meaning));
    return text;
}

std::optional<int> KTCommandLine::answer(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays the controls of the controller app on an iPad or iPhone, connected over Bluetooth LE or USB,\n"
        "as MIDI from the source \"Velmora Rezerud Output\"."));
    // Not Qt's own help option: its --help-all would list options of Qt's that the program's users
    // have no use for.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    // A false result only records that something was not understood. Help and version are checked
    // first, so they are answered whenever the parser recorded them.
    const bool understood = parser.parse(arguments);

    if (parser.isSet(help)) {
        print(stdout, parser.helpText() + QLatin1Char('\n') + environmentHelp());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, versionText());
        return 0;
    }
    // A parse error takes precedence; otherwise the first positional argument is reported, since
    // the program accepts none.
    QString error;
    if (!understood)
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    if (error.isEmpty())
        return std::nullopt;
    // Only the file name of argv[0] is shown, so "/usr/bin/velmora-rezerud" becomes
    // "velmora-rezerud"; an empty list falls back to that same name.
    const QString program = arguments.isEmpty() ? QStringLiteral("velmora-rezerud") : QFileInfo(arguments.constFirst()).fileName();
    print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, error));
    return kUsageErrorStatus;
}
