/*
 * Holds one process-wide save chooser and routes choose() to it. With none set, the request is
 * logged and the completion gets nullopt on a later turn, as a cancel.
 */
#include "KTFileSaveChooser.h"

#include "KTDispatch.h"
#include "KTLog.h"

namespace {

std::shared_ptr<KTFileSaveChooser>& sharedFileSaveChooser()
{
    static std::shared_ptr<KTFileSaveChooser> chooser;
    return chooser;
}

}  // namespace

std::shared_ptr<KTFileSaveChooser> KTFileSaveChooser::shared()
{
    return sharedFileSaveChooser();
}

void KTFileSaveChooser::setShared(std::shared_ptr<KTFileSaveChooser> chooser)
{
    sharedFileSaveChooser() = std::move(chooser);
}

void KTFileSaveChooser::choose(const QString& suggestedFileName, Completion completion)
{
    // The local copy keeps the chooser alive even if setShared replaces it during the call.
    if (const auto chooser = shared()) {
        chooser->chooseSaveLocation(suggestedFileName, std::move(completion));
        return;
    }
    qCWarning(lcApp).noquote() << "no save panel to ask where to save" << suggestedFileName << "- taken as cancelled";
    // Deferred, so the completion never runs before choose() returns.
    if (completion)
        KTDispatch::async([completion = std::move(completion)] { completion(std::nullopt); });
}
