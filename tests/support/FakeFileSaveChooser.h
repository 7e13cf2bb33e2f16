#pragma once
// A save panel for tests: keeps the name offered each time it is asked and lets the test confirm a
// path or cancel, oldest question first.
//
//     auto chooser = std::make_shared<FakeFileSaveChooser>();
//     KTFileSaveChooser::setShared(chooser);
//     ... ASSERT_TRUE(waitUntil([&] { return chooser->pendingCount() == 1; }));
//     chooser->confirm(directory.filePath("song.mid"));

#include "KTFileSaveChooser.h"

#include <QList>
#include <QStringList>

namespace velmora::test {

class FakeFileSaveChooser : public KTFileSaveChooser {
public:
    void chooseSaveLocation(const QString& suggestedFileName, Completion completion) override;

    // The names offered, one per question, in order.
    QStringList suggestedNames() const { return suggestedNames_; }
    qsizetype pendingCount() const { return pending_.size(); }
    // Answer the oldest open question; false when none waits.
    bool confirm(const QString& path);
    bool cancel();

private:
    bool answer(const std::optional<QString>& path);

    QStringList suggestedNames_;
    QList<Completion> pending_;
};

}  // namespace velmora::test
