// realstack-checks --read CLIENT:PORT [OPTIONS]: the checks' own reader; realstack-checks --fill
// CLIENT:PORT COUNT [CPU]: the second sender; realstack-checks --name-holds CLIENT [--later]: a
// program whose names look like lines of the sequencer's list (Sequencer.h). realstack-checks --wire FIFO OUTPUT:
// the wire behind the VM's hardware MIDI port, run on this machine (Wire.h).
//
// realstack-checks PROGRAM RESULTS WORK [PART...]: the checks of the program on the real ALSA
// sequencer and the real BlueZ stack, run inside the VM that tests/realstack/run boots (as root,
// with the sequencer and Bluetooth modules loaded and the system bus running). PARTS: alsa, ble
// (both when none is named), wire (the alsa part's hardware MIDI port checks alone). Writes summary.txt, failed.txt, status and each part's logs into
// RESULTS; WORK is a private writable folder for the program's runs. Exit status 0 only when every
// check passed.

#include "AlsaSupport.h"
#include "Checks.h"
#include "RealStack.h"
#include "Sequencer.h"
#include "Wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <iostream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments.size() >= 2 && arguments[0] == QStringLiteral("--read")) {
        const std::optional<realstack::OwnReaderOptions> options = realstack::OwnReaderOptions::parse(arguments.mid(2));
        if (!options) {
            std::cerr << "usage: realstack-checks --read CLIENT:PORT [--name NAME] [--notes-only] [--slow MS] [--process MS] "
                         "[--cpu N] [--ports N] [--queue N]\n";
            return 2;
        }
        return realstack::runOwnReader(arguments[1], *options);
    }
    if ((arguments.size() == 2 || (arguments.size() == 3 && arguments[2] == QStringLiteral("--later")))
        && arguments[0] == QStringLiteral("--name-holds"))
        return realstack::runNameThatHoldsAClientLine(arguments[1].toInt(), arguments.size() == 3);
    if ((arguments.size() == 3 || arguments.size() == 4) && arguments[0] == QStringLiteral("--fill"))
        return realstack::runQueueFiller(arguments[1], arguments[2].toInt(), arguments.size() == 4 ? arguments[3].toInt() : -1);
    if (arguments.size() == 3 && arguments[0] == QStringLiteral("--wire"))
        return realstack::runWirePacer(arguments[1], arguments[2]);
    if (arguments.size() < 3) {
        std::cerr << "usage: realstack-checks PROGRAM RESULTS WORK [alsa] [ble] [wire]\n";
        return 2;
    }
    // The checker is BUILD_FOLDER/tests/realstack/realstack-checks; the MIDI tests are beside its folder.
    const realstack::Setup setup{arguments[0], arguments[2],
                                 QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../tests_midi"))};
    realstack::Report report(arguments[1]);
    QStringList parts = arguments.mid(3);
    if (parts.isEmpty())
        parts = {QStringLiteral("alsa"), QStringLiteral("ble")};
    report.progress(QStringLiteral("checks of %1: %2").arg(setup.program, parts.join(QStringLiteral(", "))));
    if (parts.contains(QStringLiteral("alsa")))
        realstack::runAlsaChecks(report, setup);
    else if (parts.contains(QStringLiteral("wire")))
        realstack::hardwareMidiPort(report, setup);
    if (parts.contains(QStringLiteral("ble")))
        realstack::runBleChecks(report, setup);
    return report.finish() ? 0 : 1;
}
