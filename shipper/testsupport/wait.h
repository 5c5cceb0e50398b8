// Waiting in tests: for a condition, or for the items of a result queue.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "collector/result_queue.h"
#include <site/wait.h>

namespace metrivane::testing {

using site::testing::WaitFor;

// The line texts (as a sender sends them) of the items taken until silence_ms pass without
// one, or until n items arrived.
std::vector<std::string> Drain(ResultQueue& queue, int silence_ms = 100, size_t n = SIZE_MAX);

}  // namespace metrivane::testing
