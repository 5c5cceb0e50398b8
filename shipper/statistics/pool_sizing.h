// The pool-sizing pass: from one "send" window, how idle the senders were and whether to
// grow or shrink their pool by one. How often it runs, and the pool itself, are the caller's.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "logging/log.h"
#include "statistics/statistics.h"

namespace metrivane {

enum class PoolChange { kKeep, kAdd, kRemove };

// (window length − write time ÷ senders) ÷ the pass interval. The divisor is the fixed pass
// interval, not the window. Not a number when there are no senders, which changes nothing.
double IdleShare(std::chrono::nanoseconds window, std::chrono::nanoseconds write_time, int senders,
                 std::chrono::milliseconds pass_interval);

// Remove above 25 % idle; add below 10 % idle when more than 800 items wait.
PoolChange DecidePoolChange(double idle_share, std::size_t queued);

// One pass over `pool` (anything with AmountWorkers, AddWorker and RemoveWorker, such as the
// InfluxDB connector) with `queued` items waiting. A type "send" that no sender has reported
// yet skips the pass without a word.
template <class Pool>
void PoolSizingPass(StatisticsUser& statistics, Pool& pool, std::size_t queued,
                    std::chrono::milliseconds pass_interval) {
  std::optional<StatisticsWindow> send = statistics.GetData("send");
  if (!send) return;
  const double idle = IdleShare(send->length, send->data.Time, pool.AmountWorkers(), pass_interval);
  GetLogger().Debugf("Buffer len: %d - Idletime in percent: %0.2f ", static_cast<int>(queued), idle * 100);
  switch (DecidePoolChange(idle, queued)) {
    case PoolChange::kRemove: pool.RemoveWorker(); break;
    case PoolChange::kAdd: pool.AddWorker(); break;
    case PoolChange::kKeep: break;
  }
}

}  // namespace metrivane
