/*
 * Runs two small components through the stop handshake of Stoppable: one whose loop sleeps until
 * its stop is requested, and one whose loop returns at once. Both count the StopLoop() calls that
 * returned true, and both destructors call Stop() because the loops write to members. The tests
 * stop them twice or from several threads and expect a count of one.
 */
#include "helper/stoppable.h"

#include <gtest/gtest.h>
#include <site/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace metrivane {
namespace {

// A loop that counts its runs and waits for the stop request like the shipper's components.
class Counter : public Stoppable {
 public:
  Counter() {
    Start([this](std::stop_token st) {
      std::mutex mu;
      std::condition_variable_any cv;
      std::unique_lock lock(mu);
      running = true;
      // The predicate is constantly false, so the stop request alone ends this wait.
      cv.wait(lock, st, [] { return false; });
      ended = true;
    });
  }
  ~Counter() override { Stop(); }
  void Stop() override {
    if (StopLoop()) ++stop_lines;
  }
  std::atomic<bool> running{false}, ended{false};
  std::atomic<int> stop_lines{0};
};

class Finished : public Stoppable {
 public:
  Finished() { Start([this](std::stop_token) { ran = true; }); }
  ~Finished() override { Stop(); }
  void Stop() override {
    if (StopLoop()) ++stop_lines;
  }
  std::atomic<bool> ran{false};
  std::atomic<int> stop_lines{0};
};

TEST(StoppableTest, StopWaitsForTheLoopAndWorksOnceOnly) {
  Counter c;
  while (!c.running) std::this_thread::yield();
  c.Stop();
  EXPECT_TRUE(c.ended);
  c.Stop();
  EXPECT_EQ(c.stop_lines, 1);
}

TEST(StoppableTest, ConcurrentStopsAllReturnAfterTheLoopEnded) {
  Counter c;
  std::vector<std::jthread> stoppers;
  std::atomic<int> saw_end{0};
  for (int i = 0; i < 4; ++i)
    stoppers.emplace_back([&] {
      c.Stop();
      if (c.ended) ++saw_end;
    });
  // Destroying the jthreads joins them, so the counts below are final.
  stoppers.clear();
  EXPECT_EQ(saw_end, 4);
  EXPECT_EQ(c.stop_lines, 1);
}

TEST(StoppableTest, LoopThatEndedOnItsOwnStopsAtOnce) {
  Finished f;
  ASSERT_TRUE(site::testing::WaitFor([&] { return f.ran.load(); }));
  f.Stop();
  f.Stop();
  EXPECT_EQ(f.stop_lines, 1);  // the ended loop is stopped (and would log) exactly once
}

}  // namespace
}  // namespace metrivane
