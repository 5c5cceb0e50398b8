// Waiting in tests: for a condition, or for the items of a result queue.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "collector/result_queue.h"

namespace metrivane::testing {

// Polls done() every 10 ms for at most timeout_ms; its last answer.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 5000);

// The line texts (as a sender sends them) of the items taken until silence_ms pass without
// one, or until n items arrived.
std::vector<std::string> Drain(ResultQueue& queue, int silence_ms = 100, size_t n = SIZE_MAX);

}  // namespace metrivane::testing
