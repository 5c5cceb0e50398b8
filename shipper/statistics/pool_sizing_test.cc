#include "statistics/pool_sizing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "logging/log_capture.h"

namespace metrivane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kPass = seconds(120);

TEST(PoolSizingTest, IdleShare) {
  EXPECT_DOUBLE_EQ(IdleShare(seconds(120), seconds(0), 3, kPass), 1.0);
  EXPECT_DOUBLE_EQ(IdleShare(seconds(120), seconds(360), 3, kPass), 0.0);
  EXPECT_DOUBLE_EQ(IdleShare(seconds(120), seconds(120), 2, kPass), 0.5);
  // The divisor is the pass interval, not the window.
  EXPECT_DOUBLE_EQ(IdleShare(seconds(240), seconds(0), 1, kPass), 2.0);
  EXPECT_TRUE(std::isnan(IdleShare(seconds(120), seconds(0), 0, kPass)));
}

TEST(PoolSizingTest, Decision) {
  struct {
    double idle;
    size_t queued;
    PoolChange change;
  } cases[] = {
      {1.0, 0, PoolChange::kRemove},
      {0.26, 1000, PoolChange::kRemove},
      {0.25, 1000, PoolChange::kKeep},  // exactly a quarter removes nothing
      {0.0, 801, PoolChange::kAdd},
      {0.0, 800, PoolChange::kKeep},
      {0.09, 1000, PoolChange::kAdd},
      {0.1, 1000, PoolChange::kKeep},  // exactly a tenth adds nothing
      {0.2, 1000, PoolChange::kKeep},
      {-0.5, 900, PoolChange::kAdd},
      {std::nan(""), 1000, PoolChange::kKeep},
  };
  for (const auto& c : cases) EXPECT_EQ(DecidePoolChange(c.idle, c.queued), c.change) << c.idle << " " << c.queued;
  // The boundaries as they come out of real windows.
  EXPECT_EQ(DecidePoolChange(IdleShare(seconds(30), seconds(0), 1, kPass), 0), PoolChange::kKeep);
  EXPECT_EQ(DecidePoolChange(IdleShare(seconds(12), seconds(0), 1, kPass), 801), PoolChange::kKeep);
}

struct FakePool {
  int AmountWorkers() { return senders; }
  void AddWorker() { ++added; }
  void RemoveWorker() { ++removed; }
  int senders = 2;
  int added = 0, removed = 0;
};

TEST(PoolSizingPassTest, ActsOnTheSendWindowAndLogsIt) {
  LogCapture capture;
  SimpleStatisticsUser user;
  FakePool pool;
  PoolSizingPass(user, pool, 1000, milliseconds(10));  // nobody has sent yet: silent
  EXPECT_EQ(capture.Content(), "");

  // Idle: the window outlasts the pass interval and nothing was written.
  user.ObtainQueries("send", {300, std::chrono::nanoseconds(0)});
  std::this_thread::sleep_for(milliseconds(20));
  PoolSizingPass(user, pool, 5, milliseconds(10));
  EXPECT_EQ(pool.removed, 1);
  EXPECT_NE(capture.Content().find(" Debug: Buffer len: 5 - Idletime in percent: "), std::string::npos);
  EXPECT_EQ(capture.Content().substr(capture.Content().size() - 2), " \n");

  // Busy for far longer than the window: grown only with more than 800 waiting.
  user.ObtainQueries("send", {300, std::chrono::hours(1)});
  PoolSizingPass(user, pool, 800, milliseconds(10));
  EXPECT_EQ(pool.added, 0);
  user.ObtainQueries("send", {300, std::chrono::hours(1)});
  PoolSizingPass(user, pool, 801, milliseconds(10));
  EXPECT_EQ(pool.added, 1);
  EXPECT_EQ(pool.removed, 1);
}

TEST(PoolSizingPassTest, NoSendersNeverChangesThePool) {
  SimpleStatisticsUser user;
  FakePool pool;
  pool.senders = 0;
  user.ObtainQueries("send", {300, std::chrono::hours(1)});
  PoolSizingPass(user, pool, 1000, milliseconds(10));
  EXPECT_EQ(pool.added + pool.removed, 0);
}

}  // namespace
}  // namespace metrivane
