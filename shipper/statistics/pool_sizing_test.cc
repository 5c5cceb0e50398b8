#include "statistics/pool_sizing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "influx/connector.h"
#include "logging/log_capture.h"
#include "testsupport/scripted_peer.h"
#include "testsupport/temp_dir.h"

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

// The passes drive the real connector against a peer that answers like a healthy InfluxDB.
class ConnectorPoolTest : public ::testing::Test {
 protected:
  std::unique_ptr<InfluxConnector> Connector(int senders, int most) {
    InfluxConnectorSettings s;
    s.connectionHost = peer_.address();
    s.connectionArgs = "db=metrics&precision=ms";
    s.dumpFile = dir_.File("dump");
    s.workerAmount = senders;
    s.maxWorkers = most;
    s.version = 1.0f;
    Timings t;
    t.influx_probe_wait = milliseconds(10);
    t.connector_stop_poll = milliseconds(5);
    t.sender_silence = milliseconds(20);
    t.queue_drain_silence = milliseconds(20);
    return InfluxConnector::InfluxConnectorFactory(queue_, s, t);
  }

  testing::TempDir dir_;
  testing::ScriptedPeer peer_{[](const testing::PeerRequest& r) {
    if (r.target.starts_with("/query"))
      return testing::Answer(200, R"({"results":[{"series":[{"name":"databases","columns":["name"],)"
                                  R"("values":[["metrics"]]}]}]})");
    return testing::Answer(204);
  }};
  ResultQueue queue_{kResultQueueCapacity};
};

TEST_F(ConnectorPoolTest, BusyWindowsGrowThePoolToItsMaximumIdleOnesShrinkItToOne) {
  auto connector = Connector(1, 3);
  SimpleStatisticsUser user;
  const milliseconds pass(10);
  // Busy the whole window: only more than 800 waiting items grow the pool.
  std::vector<int> sizes;
  for (size_t queued : {800, 801, 801, 801}) {
    user.ObtainQueries("send", {1000, std::chrono::hours(1)});
    PoolSizingPass(user, *connector, queued, pass);
    sizes.push_back(connector->AmountWorkers());
  }
  EXPECT_EQ(sizes, (std::vector<int>{1, 2, 3, 3}));
  // Windows in which nothing was written: one sender fewer per pass, never none.
  sizes.clear();
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(2 * pass);
    PoolSizingPass(user, *connector, 0, pass);
    sizes.push_back(connector->AmountWorkers());
  }
  EXPECT_EQ(sizes, (std::vector<int>{2, 1, 1, 1}));
  connector->Stop();
}

// Without senders nobody reports "send": every pass is skipped, whatever waits.
TEST_F(ConnectorPoolTest, NoSendersAtStartMeansThePoolNeverGrows) {
  LogCapture capture;
  auto connector = Connector(0, 5);
  auto user = std::make_shared<SimpleStatisticsUser>();
  user->SetDataReceiver(NewCmdStatisticReceiver());
  for (int i = 0; i < 900; ++i) ASSERT_TRUE(queue_.push_for(ReadyLine{"m value=1 1"}, milliseconds(0)));
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(milliseconds(10));
    PoolSizingPass(*user, *connector, queue_.size(), milliseconds(10));
  }
  EXPECT_EQ(connector->AmountWorkers(), 0);
  EXPECT_EQ(capture.Content().find("Buffer len"), std::string::npos) << capture.Content();
  while (queue_.try_pop()) {
  }
  connector->Stop();
}

}  // namespace
}  // namespace metrivane
