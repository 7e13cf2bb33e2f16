#include "KTUpdateRequiredAlert.h"

#include "KTLocalizedString.h"

namespace {

// Where the alert sends the user for a new version.
const char kMakerWebAddress[] = "https://www.velmoraapps.com";

}  // namespace

KTAlert KTUpdateRequiredAlert::alert()
{
    KTAlert alert;
    alert.messageText = KTLocalizedString("Update required.");
    alert.informativeText =
        KTLocalizedString("Rezerud needs to be updated in order to connect to this client.\nZuzezi can be updated by selecting "
                          "\"Check for updates\" in the menu bar or by downloading a new version at ") +
        QString::fromLatin1(kMakerWebAddress);
    alert.buttons = QStringList{KTLocalizedString("OK")};
    return alert;
}

void KTUpdateRequiredAlert::present()
{
    KTAlertPresenter::present(alert());
}
