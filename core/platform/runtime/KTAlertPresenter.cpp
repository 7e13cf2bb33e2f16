/*
 * Holds one process-wide alert presenter and routes present() to it. With none set, the alert is
 * logged and the completion is called on a later turn with 0, the index of the first button, as if
 * that button were chosen.
 */
#include "KTAlertPresenter.h"

#include "KTDispatch.h"
#include "KTLog.h"
#include "KTLocalizedString.h"

namespace {

std::shared_ptr<KTAlertPresenter>& sharedAlertPresenter()
{
    static std::shared_ptr<KTAlertPresenter> presenter;
    return presenter;
}

}  // namespace

std::shared_ptr<KTAlertPresenter> KTAlertPresenter::shared()
{
    return sharedAlertPresenter();
}

void KTAlertPresenter::setShared(std::shared_ptr<KTAlertPresenter> presenter)
{
    sharedAlertPresenter() = std::move(presenter);
}

void KTAlertPresenter::present(const KTAlert& alert, Completion completion)
{
    KTAlert shown = alert;
    // An alert without buttons gets a single OK button, so both the presenter and the fallback
    // always have a button at index 0.
    if (shown.buttons.isEmpty())
        shown.buttons.append(KTLocalizedString("OK"));
    // The local copy keeps the presenter alive for the call even if setShared replaces it
    // meanwhile.
    if (const auto presenter = shared()) {
        presenter->presentAlert(shown, std::move(completion));
        return;
    }
    qCWarning(lcApp).noquote() << "alert (no presenter to show it):" << shown.messageText << shown.informativeText
                               << "- answered with" << shown.buttons.first();
    if (completion)
        KTDispatch::async([completion = std::move(completion)] { completion(0); });
}
