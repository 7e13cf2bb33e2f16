/*
 * Builds the update-required alert and presents it, with at most one open per presenter. Two
 * function-local statics track the open alert: a weak pointer to the presenter it was given to,
 * and a shared flag. The alert's answer callback clears that flag through a weak pointer.
 */
#include "KTUpdateRequiredAlert.h"

#include "KTLocalizedString.h"
#include "KTLog.h"
#include "KTLogRateLimiter.h"

#include <memory>

namespace {

// Where the alert sends the user for a new version.
const char kMakerWebAddress[] = "https://www.velmoraapps.com";

}  // namespace

KTAlert KTUpdateRequiredAlert::alert()
{
    KTAlert alert;
    alert.messageText = KTLocalizedString("Update required.");
    // The address is appended after translation, so it never passes through the string table.
    alert.informativeText =
        KTLocalizedString("Rezerud needs to be updated in order to connect to this client.\nZuzezi can be updated by selecting "
                          "\"Check for updates\" in the menu bar or by downloading a new version at ") +
        QString::fromLatin1(kMakerWebAddress);
    alert.buttons = QStringList{KTLocalizedString("OK")};
    return alert;
}

void KTUpdateRequiredAlert::present()
{
    // The presenter the open alert was given to (null: the headless default), and whether it is open.
    static std::weak_ptr<KTAlertPresenter> presenterOfOpenAlert;
    // Null until the first alert, which the check below treats as no alert open.
    static std::shared_ptr<bool> open;
    const std::shared_ptr<KTAlertPresenter> presenter = KTAlertPresenter::shared();
    // A different presenter, such as one installed after the first alert, gets its own alert even
    // while the old flag is set.
    if (open && *open && presenterOfOpenAlert.lock() == presenter) {
        static KTLogRateLimiter limiter;
        limiter.write([](const QString& held) {
            qCInfo(lcConnection).noquote() << "update alert already open; not shown again" + held;
        });
        return;
    }
    // A fresh flag each time. Replacing it releases the old one, so a late answer to an earlier
    // alert finds its flag expired and changes nothing.
    open = std::make_shared<bool>(true);
    presenterOfOpenAlert = presenter;
    KTAlertPresenter::present(alert(), [answered = std::weak_ptr<bool>(open)](int) {
        if (const auto flag = answered.lock())
            *flag = false;
    });
}
