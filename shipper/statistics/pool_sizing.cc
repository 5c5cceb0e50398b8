// Pool-sizing decision.
#include "statistics/pool_sizing.h"

#include <limits>

namespace metrivane {
namespace {
constexpr double kRemoveAbove = 0.25;
constexpr double kAddBelow = 0.1;
constexpr std::size_t kAddWhenQueuedAbove = 800;

double Seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

double IdleShare(std::chrono::nanoseconds window, std::chrono::nanoseconds write_time, int senders,
                 std::chrono::milliseconds pass_interval) {
  // Also keeps the division below away from zero; the result is not a number, which
  // DecidePoolChange turns into kKeep.
  if (senders <= 0 || pass_interval.count() <= 0) return std::numeric_limits<double>::quiet_NaN();
  // Three senders writing 360 s in total during a 120 s window: 120 - 360 / 3 = 0, none idle. More
  // writing than window gives a negative share.
  return (Seconds(window) - Seconds(write_time) / senders) / Seconds(pass_interval);
}

PoolChange DecidePoolChange(double idle_share, std::size_t queued) {
  if (idle_share > kRemoveAbove) return PoolChange::kRemove;
  if (idle_share < kAddBelow && queued > kAddWhenQueuedAbove) return PoolChange::kAdd;
  return PoolChange::kKeep;
}

}  // namespace metrivane
