// Waiting in tests for a condition, never for a fixed time; and short timings for tests.
#pragma once

#include <chrono>
#include <functional>

namespace site::testing {

// Polls done() every few milliseconds until it holds or timeout_ms passed; its last answer.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 5000);

}  // namespace site::testing
