#include "helper/bounded_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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
  EXPECT_TRUE(q.push_for("second", milliseconds(5000)));
  consumer.join();
  EXPECT_EQ(q.try_pop(), "second");
}

TEST(BoundedQueueTest, StopRequestEndsWaitsAtOnce) {
  BoundedQueue<int> empty(1), full(1);
  ASSERT_TRUE(full.push_for(0, milliseconds(0)));
  std::stop_source stop;
  std::jthread popper([&] { EXPECT_EQ(empty.pop_for(std::chrono::hours(1), stop.get_token()), std::nullopt); });
  std::jthread pusher([&] { EXPECT_FALSE(full.push_for(1, std::chrono::hours(1), stop.get_token())); });
  std::this_thread::sleep_for(milliseconds(20));
  stop.request_stop();
  popper.join();
  pusher.join();
  EXPECT_EQ(full.size(), 1u);
}

}  // namespace
}  // namespace metrivane
