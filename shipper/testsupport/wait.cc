// Waiting helpers for the shipper tests.
#include "testsupport/wait.h"

#include <thread>

#include "influx/worker.h"

namespace metrivane::testing {

// Turns queued items into line texts; the silence limit starts afresh for each item, so a steady
// stream is read until n are taken.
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
