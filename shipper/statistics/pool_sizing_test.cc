#include "statistics/pool_sizing.h"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace metrivane
