/*
 * Exercises the queue first from one thread, for order, capacity and bulk limits, then with
 * jthreads that block on it while the test thread pushes, pops or requests a stop. Short sleeps
 * give those threads time to start waiting, but the expected results hold even if one starts late.
 * Queues and stop sources are declared before the threads that refer to them, so the joining
 * destructors run first.
 */
#include "helper/bounded_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace metrivane {
namespace {

using std::chrono::milliseconds;

TEST(BoundedQueueTest, KeepsOrderAndRefusesWhenFull) {
  BoundedQueue<int> q(2);
  EXPECT_TRUE(q.push_for(1, milliseconds(0)));
  EXPECT_TRUE(q.push_for(2, milliseconds(0)));
  EXPECT_FALSE(q.push_for(3, milliseconds(10)));  // full: times out, 3 is not queued
  EXPECT_EQ(q.size(), 2u);
  EXPECT_EQ(q.capacity(), 2u);
  EXPECT_EQ(q.pop_for(milliseconds(0)), 1);
  EXPECT_EQ(q.try_pop(), 2);
  EXPECT_EQ(q.try_pop(), std::nullopt);
  EXPECT_EQ(q.pop_for(milliseconds(10)), std::nullopt);
}

TEST(BoundedQueueTest, WaitingPushTakesRoomMadeByPop) {
  BoundedQueue<std::string> q(1);
  ASSERT_TRUE(q.push_for("first", milliseconds(0)));
  std::jthread consumer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(q.pop_for(milliseconds(1000)), "first");
  });
  // Returns as soon as the consumer's pop makes room, about 20 ms in; the 5 seconds are only an
  // upper bound.
  EXPECT_TRUE(q.push_for("second", milliseconds(5000)));
  consumer.join();
  EXPECT_EQ(q.try_pop(), "second");
}

TEST(BoundedQueueTest, StopRequestEndsWaitsAtOnce) {
  // Two queues, because a pop blocks only on an empty one and a push only on a full one. One stop
  // source ends both waits, which would otherwise last an hour.
  BoundedQueue<int> empty(1), full(1);
  ASSERT_TRUE(full.push_for(0, milliseconds(0)));
  std::stop_source stop;
  std::jthread popper([&] { EXPECT_EQ(empty.pop_for(std::chrono::hours(1), stop.get_token()), std::nullopt); });
  std::jthread pusher([&] { EXPECT_FALSE(full.push_for(1, std::chrono::hours(1), stop.get_token())); });
  std::this_thread::sleep_for(milliseconds(20));
  stop.request_stop();
  popper.join();
  pusher.join();
  // The push given up at the stop must not have queued its item.
  EXPECT_EQ(full.size(), 1u);
}

TEST(BoundedQueueTest, BulkPopTakesWhatWaitsUpToItsLimitInOrder) {
  BoundedQueue<int> q(5);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(q.push_for(i, milliseconds(0)));
  // The -1 shows that a bulk pop appends and leaves earlier elements alone. Five items with a
  // limit of 3 come out as 3, then 2.
  std::vector<int> out = {-1};
  EXPECT_EQ(q.pop_bulk_for(out, 3, milliseconds(0)), 3u);
  EXPECT_EQ(q.pop_bulk_for(out, 3, milliseconds(0)), 2u);
  EXPECT_EQ(out, (std::vector<int>{-1, 0, 1, 2, 3, 4}));
  EXPECT_EQ(q.size(), 0u);
  EXPECT_EQ(q.pop_bulk_for(out, 3, milliseconds(10)), 0u);
  EXPECT_EQ(q.pop_bulk_for(out, 0, milliseconds(0)), 0u);
  EXPECT_EQ(out.size(), 6u);
}

TEST(BoundedQueueTest, BulkPopWakesEveryProducerItMadeRoomFor) {
  BoundedQueue<int> q(2);
  ASSERT_TRUE(q.push_for(0, milliseconds(0)));
  ASSERT_TRUE(q.push_for(1, milliseconds(0)));
  std::vector<std::jthread> producers;
  for (int i = 2; i < 4; ++i) {
    // i is captured by value, since the loop variable changes while the thread runs.
    producers.emplace_back([&q, i] { EXPECT_TRUE(q.push_for(i, milliseconds(5000))); });
  }
  std::this_thread::sleep_for(milliseconds(20));
  std::vector<int> out;
  EXPECT_EQ(q.pop_bulk_for(out, 2, milliseconds(0)), 2u);
  producers.clear();  // both pushes end well before their time-out
  EXPECT_EQ(q.pop_bulk_for(out, 2, milliseconds(1000)), 2u);
  // 0 and 1 come first in queue order, but the two producers may push in either order, so only
  // their part is sorted.
  std::sort(out.begin() + 2, out.end());
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3}));
}

// The producer pushes 300 items through 10 slots, so it depends on the consumers making room.
// Their waits end after 20 ms so that each can look at the count again and leave once it reaches
// 300.
TEST(BoundedQueueTest, WaitingConsumersAreWokenByPushes) {
  BoundedQueue<int> q(10);
  std::atomic<int> taken{0};
  std::vector<std::jthread> consumers;
  for (int c = 0; c < 3; ++c) {
    consumers.emplace_back([&] {
      std::vector<int> out;
      while (taken < 300) {
        taken += static_cast<int>(q.pop_bulk_for(out, 7, milliseconds(20)));
        if (auto one = q.pop_for(milliseconds(20))) ++taken;
      }
    });
  }
  std::jthread producer([&] {
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(q.push_for(i, milliseconds(5000)));
  });
  producer.join();
  // Destroying the jthreads joins them, so the count is final when it is read.
  consumers.clear();
  EXPECT_EQ(taken.load(), 300);
  EXPECT_EQ(q.size(), 0u);
}

TEST(BoundedQueueTest, StopRequestEndsABulkWait) {
  BoundedQueue<int> q(2);
  std::stop_source stop;
  std::vector<int> out;
  std::jthread popper([&] { EXPECT_EQ(q.pop_bulk_for(out, 2, std::chrono::hours(1), stop.get_token()), 0u); });
  std::this_thread::sleep_for(milliseconds(20));
  stop.request_stop();
  popper.join();
  // Pushed without a token, so the earlier stop does not refuse it. The pop below then finds an
  // item ready, yet returns 0 and leaves it queued.
  ASSERT_TRUE(q.push_for(1, milliseconds(0)));
  EXPECT_EQ(q.pop_bulk_for(out, 2, milliseconds(0), stop.get_token()), 0u);  // a stop wins
  EXPECT_EQ(q.size(), 1u);
}

}  // namespace
}  // namespace metrivane
