// Waiting helpers for the shipper tests.
#include "testsupport/wait.h"

#include <thread>

#include "influx/worker.h"

namespace metrivane::testing {

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms && !done(); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

std::vector<std::string> Drain(ResultQueue& queue, int silence_ms, size_t n) {
  std::vector<std::string> lines;
  while (lines.size() < n) {
    std::optional<QueueItem> item = queue.pop_for(std::chrono::milliseconds(silence_ms));
    if (!item) break;
    lines.push_back(CastJobToString(*item, 1.0f));
  }
  return lines;
}

}  // namespace metrivane::testing
