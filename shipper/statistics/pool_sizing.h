// The decision of the pool-sizing pass: from one "send" window, how idle the senders were and
// whether to grow or shrink their pool by one. Reading the window and changing the pool are
// the caller's.
#pragma once

#include <chrono>
#include <cstddef>

namespace metrivane {

enum class PoolChange { kKeep, kAdd, kRemove };

// (window length − write time ÷ senders) ÷ the pass interval. The divisor is the fixed pass
// interval, not the window. Not a number when there are no senders, which changes nothing.
double IdleShare(std::chrono::nanoseconds window, std::chrono::nanoseconds write_time, int senders,
                 std::chrono::milliseconds pass_interval);

// Remove above 25 % idle; add below 10 % idle when more than 800 items wait.
PoolChange DecidePoolChange(double idle_share, std::size_t queued);

}  // namespace metrivane
