/*
 * Checks how samples travel from a receiver to its users and how a user's windows add up and
 * restart. The user tests call ObtainQueries directly, while the receiver tests register users
 * first and then report through ReceiveQueries. Taking a window empties it for that user alone,
 * which the expected sums rely on.
 */
#include "statistics/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace metrivane {
namespace {

using namespace std::chrono_literals;

QueriesPerTime Sample(int64_t queries, std::chrono::nanoseconds time) { return {queries, time}; }

TEST(StatisticsUserTest, WindowsAddUpAndStartAfresh) {
  SimpleStatisticsUser user;
  EXPECT_FALSE(user.GetData("send").has_value());  // "No Data captuered so far"
  user.ObtainQueries("send", Sample(10, 1ms));
  user.ObtainQueries("send", Sample(5, 2ms));
  std::this_thread::sleep_for(5ms);
  auto window = user.GetData("send");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->data.Queries, 15);
  EXPECT_EQ(window->data.Time, 3ms);
  // A sleep lasts at least as long as asked, so only a lower bound can be checked.
  EXPECT_GE(window->length, 5ms);
  // A seen type stays known; its next window is empty until samples arrive.
  auto next = user.GetData("send");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->data.Queries, 0);
  EXPECT_LT(next->length, window->length);
  EXPECT_FALSE(user.GetData("read/parsed").has_value());
}

TEST(StatisticsUserTest, DataTypesSeen) {
  SimpleStatisticsUser user;
  user.ObtainQueries("send", Sample(1, 0ns));
  user.ObtainQueries("read/parsed", Sample(1, 0ns));
  auto types = user.GetDataTypes();
  // Sorting keeps the comparison independent of the order in which the types are returned.
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<std::string>{"read/parsed", "send"}));
}

TEST(ReceiverTest, EverySampleReachesEveryUserAndUsersStayApart) {
  SimpleReceiver receiver;
  auto pool = std::make_shared<SimpleStatisticsUser>();
  auto endpoint = std::make_shared<SimpleStatisticsUser>();
  pool->SetDataReceiver(receiver);
  receiver.ReceiveQueries("send", Sample(1, 1ms));
  endpoint->SetDataReceiver(receiver);  // registered while samples flow: gets the next ones
  receiver.ReceiveQueries("send", Sample(2, 1ms));
  // 1 + 2 = 3 for pool. Taking this window leaves endpoint's untouched, which later holds 2 + 4 =
  // 6 because it missed the first sample.
  EXPECT_EQ(pool->GetData("send")->data.Queries, 3);
  receiver.ReceiveQueries("send", Sample(4, 1ms));
  EXPECT_EQ(endpoint->GetData("send")->data.Queries, 6);
  EXPECT_EQ(pool->GetData("send")->data.Queries, 4);
}

TEST(ReceiverTest, ConcurrentSamplesAreAllCounted) {
  SimpleReceiver receiver;
  auto user = std::make_shared<SimpleStatisticsUser>();
  user->SetDataReceiver(receiver);
  int64_t taken = 0;
  {
    // The jthreads join at the end of this block, so every sample has been reported before the
    // rest is taken below.
    std::vector<std::jthread> senders;
    for (int i = 0; i < 4; ++i)
      senders.emplace_back([&] {
        for (int j = 0; j < 1000; ++j) receiver.ReceiveQueries("send", Sample(1, 1ns));
      });
    // Windows are taken while samples arrive; one lost between the copy and the reset would leave
    // the sum short of 4 * 1000.
    for (int j = 0; j < 100; ++j)
      if (auto w = user->GetData("send")) taken += w->data.Queries;
  }
  // Collects what came in after the last window taken in the loop. The type has been reported by
  // now, so there is a window to dereference.
  taken += user->GetData("send")->data.Queries;
  EXPECT_EQ(taken, 4000);
}

TEST(ReceiverTest, ProcessWideReceiverIsOne) {
  EXPECT_EQ(&NewCmdStatisticReceiver(), &NewCmdStatisticReceiver());
}

}  // namespace
}  // namespace metrivane
