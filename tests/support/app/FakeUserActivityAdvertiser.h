#pragma once
// A user-activity layer for tests: keeps every call ("becomeCurrent <type>", "invalidate <type>")
// and the activities it was given, and which one is current.

#include "KTUserActivityAdvertiser.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace velmora::test {

class FakeUserActivityAdvertiser : public KTUserActivityAdvertiser {
public:
    void becomeCurrent(const KTUserActivity& activity) override;
    void invalidate(const KTUserActivity& activity) override;

    QStringList calls() const { return calls_; }
    QList<KTUserActivity> madeCurrent() const { return madeCurrent_; }
    const std::optional<KTUserActivity>& current() const { return current_; }

private:
    QStringList calls_;
    QList<KTUserActivity> madeCurrent_;
    std::optional<KTUserActivity> current_;
};

}  // namespace velmora::test
