#pragma once
// An alert presenter for tests: keeps every alert it is asked to show and lets the test answer
// them, oldest first.
//
//     auto alerts = std::make_shared<FakeAlertPresenter>();
//     KTAlertPresenter::setShared(alerts);
//     ... ASSERT_TRUE(waitUntil([&] { return alerts->alerts().size() == 1; }));
//     alerts->answer(0);

#include "KTAlertPresenter.h"

#include <QList>

namespace velmora::test {

class FakeAlertPresenter : public KTAlertPresenter {
public:
    void presentAlert(const KTAlert& alert, Completion completion) override;

    QList<KTAlert> alerts() const { return alerts_; }
    qsizetype pendingCount() const { return pending_.size(); }
    // Answers the oldest alert not yet answered with this button; false when none waits.
    bool answer(int buttonIndex = 0);

private:
    QList<KTAlert> alerts_;
    QList<Completion> pending_;
};

}  // namespace velmora::test
