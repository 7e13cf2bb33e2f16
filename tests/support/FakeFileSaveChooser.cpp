/*
 * Queues each save question's completion with its suggested name, and answers the questions oldest
 * first, with a path or, on cancel, with none.
 */
#include "FakeFileSaveChooser.h"

namespace velmora::test {

void FakeFileSaveChooser::chooseSaveLocation(const QString& suggestedFileName, Completion completion)
{
    suggestedNames_.append(suggestedFileName);
    pending_.append(std::move(completion));
}

bool FakeFileSaveChooser::confirm(const QString& path)
{
    return answer(path);
}

bool FakeFileSaveChooser::cancel()
{
    return answer(std::nullopt);
}

bool FakeFileSaveChooser::answer(const std::optional<QString>& path)
{
    if (pending_.isEmpty())
        return false;
    // Taken off the queue before it is called, so a completion that asks again adds a new question
    // instead of answering this one.
    const Completion completion = pending_.takeFirst();
    if (completion)
        completion(path);
    return true;
}

}  // namespace velmora::test
