/*
 * Keeps each alert, with its completion queued in a separate list, and answer() takes the oldest
 * completion first; an empty completion still counts as an answer.
 */
#include "FakeAlertPresenter.h"

namespace velmora::test {

void FakeAlertPresenter::presentAlert(const KTAlert& alert, Completion completion)
{
    alerts_.append(alert);
    pending_.append(std::move(completion));
}

bool FakeAlertPresenter::answer(int buttonIndex)
{
    if (pending_.isEmpty())
        return false;
    const Completion completion = pending_.takeFirst();
    if (completion)
        completion(buttonIndex);
    return true;
}

}  // namespace velmora::test
