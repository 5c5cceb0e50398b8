// A pause that a stop request ends early; the loops of the shipper's own components wait here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace metrivane {

// Waits `pause` or until `stop` is requested. True when the stop ended the wait.
template <class Rep, class Period>
bool WaitForStop(std::stop_token stop, std::chrono::duration<Rep, Period> pause) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, pause, [] { return false; });
  return stop.stop_requested();
}

}  // namespace metrivane
