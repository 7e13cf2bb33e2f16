#include "DispatchQueueExtensions.h"

#include "KTDispatch.h"

#include <cmath>
#include <limits>

namespace DispatchQueueExtensions {

void mainAfter(double seconds, std::function<void()> block)
{
    // A delay that is not a number, or longer than a timer can hold, runs at once or at the
    // longest a timer can wait.
    const double milliseconds = std::trunc(seconds * 1000.0);
    const double longest = static_cast<double>(std::numeric_limits<int>::max());
    const double delay = std::isnan(milliseconds) ? 0.0 : std::min(milliseconds, longest);
    KTDispatch::after(delay / 1000.0, nullptr, std::move(block));
}

}  // namespace DispatchQueueExtensions
