// The downtime cache: its table and lookups, and builds against a scripted Livestatus peer.
#include "collector/livestatus/downtime_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "testsupport/livestatus_peer.h"
#include "testsupport/log_capture.h"
#include "testsupport/wait.h"

namespace metrivane {
namespace {

using namespace std::chrono_literals;
using testing::LivestatusPeer;
using testing::LivestatusReply;

// Covers both orderings in use: addDowntime picks the earliest start by number, while the lookup
// compares text. That is why "soon" replaces "1700000300" for h3, yet the time "1700000300" is
// then not in downtime ('1' sorts before 's') and "t" is.
TEST(LivestatusCache, KeepsTheEarliestStartAndComparesTimesAsText) {
  LivestatusCache cache;
  cache.addDowntime("h1", "s1", "1700000500");
  cache.addDowntime("h1", "s1", "1700000100");
  cache.addDowntime("h1", "s1", "1700000900");
  cache.addDowntime("h1", "", "1700000200");
  cache.addDowntime("h2", "s", "");
  cache.addDowntime("h3", "s", "1700000300");
  cache.addDowntime("h3", "s", "soon");  // not a number: counts as 0, so it is the earliest
  struct {
    const char *host, *service, *time;
    bool in;
  } cases[] = {
      {"h1", "s1", "1700000099", false}, {"h1", "s1", "1700000100", true},
      {"h1", "s1", "1700000101", true},  {"h1", "", "1700000200", true},
      {"h1", "", "1700000199", false},   {"h1", "s2", "1800000000", false},
      {"h2", "s", "0", true},            {"h2", "s", "", true},
      {"h2", "", "1800000000", false},   {"h3", "s", "1700000300", false},
      {"h3", "s", "t", true},            {"h4", "s", "1800000000", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cache.IsServiceInDowntime(c.host, c.service, c.time), c.in)
        << c.host << "/" << c.service << " at " << c.time;
  }
}

Timings FastTimings() {
  Timings t;
  t.downtime_rebuild = 10s;  // one build unless a test asks for more
  // Bounds how long a build waits for a peer that says nothing, so the tests of silence finish
  // quickly.
  t.downtime_silence = 100ms;
  return t;
}

class DowntimeCacheTest : public ::testing::TestWithParam<LivestatusPeer::Kind> {
 protected:
  testing::LogCapture log_;
  // Declared before connector_, which takes its address and type from it.
  LivestatusPeer peer_{GetParam()};
  LivestatusConnector connector_{peer_.address(), peer_.type()};
};

// Traces ids through both phases of one build. The service row "2,1" meets starts 1700000500 and
// 1700000100 and keeps the second; host "web 01" has id 3, whose entry 1700000300 is later than
// its start; "db" has id 4, where the unreadable start counts as 0 and the entry 1700000050 wins.
TEST_P(DowntimeCacheTest, ObjectsInDowntimeCarryTheirEarliestStart) {
  peer_.AnswerRows("downtimes", {
                                {"1", "1700000100", "1700000000"},  // scheduled, entered before
                                {"2", "1700000500", "1700000000"},  // a later one of the same service
                                {"3", "1700000000", "1700000300"},  // entered after its start
                                {"4", "bogus", "1700000050"},
                                {"5", "1700000000"},  // too short: skipped
                            });
  // The last row here and in the services answer has four fields, a length that neither query
  // produces, and must leave no entry.
  peer_.AnswerRows("hosts", {{"3", "web 01"}, {"4", "db"}, {"1", "x", "y", "z"}});
  peer_.AnswerRows("services", {{"2,1", "web 01", "Disk /"}, {"9", "db", "load"}, {"1", "a", "b", "c"}});
  auto cache = NewLivestatusCacheBuilder(connector_, FastTimings());
  // The cache is swapped in whole, so once this lookup succeeds the complete build is visible and
  // the negative cases below mean something.
  ASSERT_TRUE(testing::WaitFor([&] { return cache->IsServiceInDowntime("web 01", "Disk /", "1700000100"); }));
  // One build sends three queries, and the 10 s rebuild interval keeps a second build out of the
  // count.
  EXPECT_EQ(peer_.requests().size(), 3u);
  for (const char* query : {kQueryDowntimeIds, kQueryHostsInDowntime, kQueryServicesInDowntime}) {
    auto requests = peer_.requests();
    // Searched for rather than compared by position, because the queries run in three threads and
    // may arrive in any order.
    EXPECT_NE(std::find(requests.begin(), requests.end(), query), requests.end()) << query;
  }
  struct {
    const char *host, *service, *time;
    bool in;
  } cases[] = {
      {"web 01", "Disk /", "1700000099", false},
      {"web 01", "Disk /", "1700000100", true},  // the earlier of the two downtimes
      {"web 01", "Disk /", "1700000300", true},
      {"web 01", "", "1700000299", false},  // after the scheduled start, before the entry
      {"web 01", "", "1700000300", true},
      {"web 01", "load", "1800000000", false},  // the host's downtime is not the service's
      {"db", "", "1700000049", false},
      {"db", "", "1700000050", true},  // a start that is no number counts as 0
      {"db", "load", "1000000000", true},  // an id the downtimes did not list: always
      {"x", "", "1800000000", false},  // rows of other lengths add nothing
      {"a", "b", "1800000000", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cache->IsServiceInDowntime(c.host, c.service, c.time), c.in)
        << c.host << "/" << c.service << " at " << c.time;
  }
  cache->Stop();
  EXPECT_TRUE(log_.Contains(" Debug: LivestatusCacheBuilder stopped\n"));
  // After the stop the last cache still answers.
  EXPECT_TRUE(cache->IsServiceInDowntime("web 01", "Disk /", "1700000100"));
}

// Each build starts from an empty cache, so an object that the peer no longer reports disappears
// without being removed explicitly.
TEST_P(DowntimeCacheTest, EachBuildReplacesTheCacheWhole) {
  peer_.AnswerRows("downtimes", {{"1", "1700000000", "1700000000"}});
  peer_.AnswerRows("hosts", {{"1", "h1"}});
  Timings timings = FastTimings();
  timings.downtime_rebuild = 30ms;
  auto cache = NewLivestatusCacheBuilder(connector_, timings);
  ASSERT_TRUE(testing::WaitFor([&] { return cache->IsServiceInDowntime("h1", "", "1700000000"); }));
  peer_.AnswerRows("hosts", {{"1", "h2"}});
  ASSERT_TRUE(testing::WaitFor([&] { return cache->IsServiceInDowntime("h2", "", "1700000000"); }));
  // No wait is needed: h2 can only come from the new hosts answer, which no longer has h1, and
  // both belong to the same cache.
  EXPECT_FALSE(cache->IsServiceInDowntime("h1", "", "1700000000"));
}

// The malformed line gives no id a start, so both objects are stored with an empty start.
// "0000000000" is the smallest ten-digit time, and the empty text still sorts before it.
TEST_P(DowntimeCacheTest, WithoutDowntimeIdsEveryObjectInDowntimeIsMarkedAlways) {
  peer_.Answer("downtimes", LivestatusReply{"garbage\"\n"});
  peer_.AnswerRows("hosts", {{"1", "h1"}});
  peer_.AnswerRows("services", {{"2", "h1", "s1"}});
  auto cache = NewLivestatusCacheBuilder(connector_, FastTimings());
  ASSERT_TRUE(testing::WaitFor([&] { return cache->IsServiceInDowntime("h1", "", "0000000000"); }));
  EXPECT_TRUE(cache->IsServiceInDowntime("h1", "s1", "0000000000"));
}

TEST_P(DowntimeCacheTest, NothingIsInDowntimeBeforeTheFirstBuildEnds) {
  // The answer delivers a row but no end, which holds the build in its first phase, so the host
  // row is not applied.
  peer_.Answer("downtimes", LivestatusReply{"1;1700000000;1700000000\n", true});
  peer_.AnswerRows("hosts", {{"1", "h1"}});
  Timings timings = FastTimings();
  // Far longer than the 1 s allowed below, so a quick end can come from the stop and not from the
  // silence limit.
  timings.downtime_silence = 10s;
  auto cache = NewLivestatusCacheBuilder(connector_, timings);
  // Waiting for the requests makes sure that the build is really under way when the lookup and the
  // stop happen.
  ASSERT_TRUE(peer_.WaitForRequests("downtimes", 1));
  ASSERT_TRUE(peer_.WaitForRequests("hosts", 1));
  EXPECT_FALSE(cache->IsServiceInDowntime("h1", "", "1800000000"));
  // A stop during the build ends it at once and keeps the cache it had.
  auto asked = std::chrono::steady_clock::now();
  cache->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  // Stopping has to close the connection that the peer was still holding open.
  EXPECT_TRUE(peer_.WaitForClientCloses(1));
  EXPECT_FALSE(cache->IsServiceInDowntime("h1", "", "1800000000"));
  EXPECT_TRUE(log_.Contains(" Debug: LivestatusCacheBuilder stopped\n"));
}

// A silent peer ends the build with what it has; the connections it left are closed.
TEST_P(DowntimeCacheTest, SilenceEndsABuildWithTheCacheAsItIs) {
  // Downtimes and hosts finish, while services sends its row and then stays silent. The build
  // counts one end item, times out waiting for the second, and returns a cache that already has h1
  // and h1/s1.
  peer_.AnswerRows("downtimes", {{"1", "1700000000", "1700000000"}});
  peer_.AnswerRows("hosts", {{"1", "h1"}});
  peer_.Answer("services", LivestatusReply{"1;h1;s1\n", true});
  Timings timings = FastTimings();
  timings.downtime_rebuild = 50ms;
  auto cache = NewLivestatusCacheBuilder(connector_, timings);
  ASSERT_TRUE(testing::WaitFor([&] { return log_.Contains(" Debug: Livestatus(host/service) timed out\n"); }));
  // Waits again because the log line is written before run has put the cache in place.
  ASSERT_TRUE(testing::WaitFor([&] { return cache->IsServiceInDowntime("h1", "s1", "1700000000"); }));
  EXPECT_TRUE(cache->IsServiceInDowntime("h1", "", "1700000000"));
  EXPECT_TRUE(peer_.WaitForClientCloses(1));

  // Silent downtime ids: the next build's cache is empty.
  peer_.Answer("downtimes", LivestatusReply{"", true});
  // This timeout comes in the first phase, before an object row is read, so the cache that
  // replaces the filled one is empty.
  ASSERT_TRUE(testing::WaitFor([&] { return log_.Contains(" Debug: Livestatus(downtimes) timed out\n"); }));
  ASSERT_TRUE(testing::WaitFor([&] { return !cache->IsServiceInDowntime("h1", "", "1700000000"); }));
  // Stopped first, so that no further build opens connections while the count is expected to fall
  // to zero.
  cache->Stop();
  // Every connection a timed-out build left behind was closed.
  EXPECT_TRUE(testing::WaitFor([&] { return peer_.open_connections() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(UnixAndTcp, DowntimeCacheTest,
                         ::testing::Values(LivestatusPeer::Kind::kUnix, LivestatusPeer::Kind::kTcp),
                         [](const auto& info) {
                           // Becomes the suffix of the test names, one for each kind of
                           // connection.
                           return info.param == LivestatusPeer::Kind::kUnix ? "file" : "tcp";
                         });

TEST(DowntimeCache, WithoutAPeerNothingIsInDowntime) {
  testing::LogCapture log;
  testing::TempDir dir;
  // Nothing listens at this path in the test's own temporary directory, so connecting fails.
  LivestatusConnector missing(dir.File("live"), "file");
  Timings timings = FastTimings();
  timings.downtime_rebuild = 20ms;
  auto cache = NewLivestatusCacheBuilder(missing, timings);
  const std::string line = " Critical: Unable to connect to livestatus" + dir.File("live") + "\n";
  EXPECT_TRUE(testing::WaitFor([&] {
    std::string logged = log.Text();
    size_t n = 0;
    for (size_t at = logged.find(line); at != std::string::npos; at = logged.find(line, at + 1)) ++n;
    // A build runs three queries; at one line for each, six lines show that the loop went on to a
    // second build after the first one failed.
    return n >= 6;
  }));
  EXPECT_FALSE(cache->IsServiceInDowntime("h1", "", "1800000000"));
}

}  // namespace
}  // namespace metrivane
