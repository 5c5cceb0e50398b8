// The connector: the database name, the start-up probes against the scripted peer, and the pool.
#include "influx/connector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testsupport/log_capture.h"
#include "testsupport/scripted_peer.h"
#include "testsupport/temp_dir.h"

namespace metrivane {
namespace {

using testing::Answer;
using testing::PeerRequest;
using testing::PeerStep;
using testing::ScriptedPeer;

constexpr char kListing[] =
    R"({"results":[{"statement_id":0,"series":[{"name":"databases","columns":["name"],)"
    R"("values":[["_internal"],["metrics"]]}]}]})";
constexpr char kEmptyListing[] = R"({"results":[{"statement_id":0}]})";

// Waits are cut to milliseconds except the senders' retry wait: at 60000 ms a sender whose write
// failed stays in that wait for the rest of a test. The number of probe retries keeps its default.
Timings FastTimings() {
  Timings t;
  t.influx_probe_wait = std::chrono::milliseconds(10);
  t.connector_stop_poll = std::chrono::milliseconds(5);
  t.sender_silence = std::chrono::milliseconds(20);
  t.sender_retry_wait = std::chrono::milliseconds(60000);
  t.queue_drain_silence = std::chrono::milliseconds(20);
  return t;
}

InfluxConnectorSettings SettingsFor(const ScriptedPeer& peer, const std::string& dump_file) {
  InfluxConnectorSettings s;
  s.connectionHost = peer.address();
  s.connectionArgs = "db=metrics&precision=ms";
  s.dumpFile = dump_file;
  s.workerAmount = 1;
  s.maxWorkers = 3;
  s.version = 1.0f;
  // Bounds the case in which a ping is never answered; each attempt there lasts up to this long.
  s.probeTimeout = std::chrono::milliseconds(300);
  return s;
}

// Answers pings and listings; the listing holds "metrics" once `created` or `exists`.
struct FakeInflux {
  std::atomic<bool> exists{true};
  std::atomic<int> failing_pings{0};
  PeerStep operator()(const PeerRequest& r) {
    // The counter is read before it drops: starting at 3, the first three pings see 3, 2 and 1 and
    // get 500, the fourth sees 0 and gets 204. Later pings see negative values and get 204 too.
    if (r.target == "/ping") return failing_pings-- > 0 ? Answer(500) : Answer(204);
    if (r.target == "/query?q=show%20databases") {
      return Answer(200, exists ? kListing : kEmptyListing);
    }
    if (r.target.starts_with("/query?q=create")) {
      // From here on the listing holds metrics, as if the create request had worked.
      exists = true;
      return Answer(200, kEmptyListing);
    }
    return Answer(204);
  }
};

size_t CountTargets(ScriptedPeer& peer, const std::string& prefix) {
  size_t n = 0;
  for (const PeerRequest& r : peer.requests()) n += r.target.starts_with(prefix);
  return n;
}

TEST(DatabaseName, LastDbPieceWinsAndIsDecoded) {
  // Besides the plain names: "mydb=" counts as a db piece, %3B is decoded without splitting the
  // name, '+' becomes a space, and no db piece gives an empty name.
  struct {
    const char* args;
    const char* name;
  } cases[] = {
      {"db=metrics&precision=s", "metrics"}, {"db=a&db=b", "b"},      {"u=x&mydb=y", "y"},
      {"u=x", ""},                           {"db=my%2Ddb", "my-db"}, {"db=x%3Bdrop", "x;drop"},
      {"db=a+b", "a b"},                     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DatabaseNameFromArguments(c.args), c.name) << c.args;
}

TEST(DatabaseName, CreateQueryQuotesAndEncodesTheName) {
  EXPECT_EQ(CreateDatabaseTarget("my-db"), "/query?q=create%20database%20%22my-db%22");
  EXPECT_EQ(CreateDatabaseTarget("x;drop database y"),
            "/query?q=create%20database%20%22x%3Bdrop%20database%20y%22");
  EXPECT_EQ(CreateDatabaseTarget("a\"b\\"), "/query?q=create%20database%20%22a%5C%22b%5C%5C%22");
}

TEST(DatabaseName, MillisecondPrecision) {
  EXPECT_TRUE(SelectsMillisecondPrecision("db=x&precision=ms"));
  EXPECT_FALSE(SelectsMillisecondPrecision("db=x&precision=s"));
  EXPECT_FALSE(SelectsMillisecondPrecision("db=x"));
  EXPECT_FALSE(SelectsMillisecondPrecision("precision=ms&precision=ns"));
}

TEST(InfluxConnector, PingAcceptedFromTheFourthAttempt) {
  testing::TempDir dir;
  FakeInflux fake;
  fake.failing_pings = 3;
  ScriptedPeer peer(std::ref(fake));
  ResultQueue queue(10);
  auto connector =
      InfluxConnector::InfluxConnectorFactory(queue, SettingsFor(peer, dir.File("d")),
                                              FastTimings());
  EXPECT_TRUE(connector->IsAlive());
  EXPECT_TRUE(connector->DatabaseExists());
  // Three pings are answered with 500 and the fourth with 204; the loop ends there, so a fifth
  // would be an error.
  EXPECT_EQ(CountTargets(peer, "/ping"), 4u);
  EXPECT_EQ(connector->AmountWorkers(), 1);
  connector->Stop();
}

TEST(InfluxConnector, ListingMembersAreMatchedWithoutRegardToCase) {
  testing::TempDir dir;
  // Member names come in mixed spellings, and the empty first row has to be skipped rather than
  // end the reading.
  ScriptedPeer peer([](const PeerRequest& r) {
    return r.target == "/ping"
               ? Answer(204)
               : Answer(200, R"({"RESULTS":[{"Series":[{"Columns":["name"],"VALUES":)"
                             R"([[],["_internal"],["metrics"]]}]}]})");
  });
  ResultQueue queue(10);
  auto connector = InfluxConnector::InfluxConnectorFactory(queue, SettingsFor(peer, dir.File("d")),
                                                           FastTimings());
  EXPECT_TRUE(connector->DatabaseExists());
  connector->Stop();
}

TEST(InfluxConnector, MissingDatabaseIsCreatedBeforeEachFurtherTest) {
  testing::TempDir dir;
  FakeInflux fake;
  fake.exists = false;
  ScriptedPeer peer(std::ref(fake));
  InfluxConnectorSettings settings = SettingsFor(peer, dir.File("d"));
  settings.createDatabaseIfNotExists = true;
  ResultQueue queue(10);
  auto connector = InfluxConnector::InfluxConnectorFactory(queue, settings, FastTimings());
  EXPECT_TRUE(connector->DatabaseExists());
  std::vector<std::string> targets;
  for (const PeerRequest& r : peer.requests()) targets.push_back(r.target);
  // The order matters: the first listing finds nothing, the create request follows, and the second
  // listing confirms it. A create before the first listing would be sent for databases that
  // already exist.
  EXPECT_EQ(targets, (std::vector<std::string>{"/ping", "/query?q=show%20databases",
                                               "/query?q=create%20database%20%22metrics%22",
                                               "/query?q=show%20databases"}));
  connector->Stop();
}

TEST(InfluxConnector, ArgumentsWithoutMillisecondsAreWarnedAbout) {
  testing::TempDir dir;
  testing::LogCapture log;
  FakeInflux fake;
  ScriptedPeer peer(std::ref(fake));
  InfluxConnectorSettings settings = SettingsFor(peer, dir.File("d"));
  // No precision piece at all warns just as a wrong one does, and the start-up still goes on to a
  // running pool.
  settings.connectionArgs = "db=metrics";
  ResultQueue queue(10);
  // The returned pointer is a temporary: the connector is stopped and destroyed in this one
  // statement, before the log is read.
  InfluxConnector::InfluxConnectorFactory(queue, settings, FastTimings())->Stop();
  EXPECT_TRUE(log.Contains("Warn: Influx Arguments do not select precision=ms")) << log.Text();
}

// The child is forked where it dies and talks to this process's peer: a child started afresh
// would build the folders of the cases before it again, and leave its own behind.
class InfluxConnectorDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(InfluxConnectorDeathTest, StartUpEndsWhenInfluxOrTheDatabaseCannotBeConfirmed) {
  struct {
    const char* name;
    std::function<PeerStep(const PeerRequest&)> handler;
    bool create;
    const char* message;
  } cases[] = {
      {"ping refused", [](const PeerRequest&) { return Answer(500); }, false,
       "Influxdb not running"},
      {"ping hangs", [](const PeerRequest&) { return testing::Hang(); }, false,
       "Influxdb not running"},
      {"ping closed", [](const PeerRequest&) { return testing::Close(); }, false,
       "Influxdb not running"},
      {"no database",
       [](const PeerRequest& r) {
         return r.target == "/ping" ? Answer(204) : Answer(200, kEmptyListing);
       },
       false,
       "Database does not exists and was not able to created"},
      {"other case",
       [](const PeerRequest& r) {
         // Member names may differ in case but the database name may not: Metrics is not metrics,
         // even though creation is switched on and each create request gets a 200.
         return r.target == "/ping" ? Answer(204)
                                    : Answer(200, R"({"Results":[{"Series":[{"Values":)"
                                                  R"([["Metrics"]]}]}]})");
       },
       true, "Database does not exists and was not able to created"},
      {"listing 404",
       [](const PeerRequest& r) { return r.target == "/ping" ? Answer(204) : Answer(404); }, true,
       "Database does not exists and was not able to created"},
  };
  for (auto& c : cases) {
    testing::TempDir dir;
    ScriptedPeer peer(c.handler);
    InfluxConnectorSettings settings = SettingsFor(peer, dir.File("d"));
    settings.createDatabaseIfNotExists = c.create;
    // The statement runs in a forked child, which has to end with code 2 and write the message to
    // its standard error; the queue exists in the child alone.
    EXPECT_EXIT(
        {
          ResultQueue queue(10);
          InfluxConnector::InfluxConnectorFactory(queue, settings, FastTimings());
        },
        ::testing::ExitedWithCode(2), c.message)
        << c.name;
  }
}

TEST(InfluxConnector, WithoutCreationSixTestsAndNoCreateRequest) {
  // A forked child talks to this process's peer, which counts its requests.
  testing::TempDir dir;
  FakeInflux fake;
  fake.exists = false;
  ScriptedPeer peer(std::ref(fake));
  InfluxConnectorSettings settings = SettingsFor(peer, dir.File("d"));
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        ResultQueue queue(10);
        InfluxConnector::InfluxConnectorFactory(queue, settings, FastTimings());
      },
      ::testing::ExitedWithCode(2), "Database does not exists");
  // One test before the loop and one in each of its retries: six listings mean
  // influx_probe_retries is five here.
  EXPECT_EQ(CountTargets(peer, "/query?q=show%20databases"), 6u);
  EXPECT_EQ(CountTargets(peer, "/query?q=create"), 0u);
}

// Two senders (at most three) against a healthy peer.
struct PoolOfTwo {
  // Members are destroyed in reverse order, so the connector goes first while the queue, the peer
  // and the folder it uses still exist. A new member the connector uses belongs above it.
  testing::TempDir dir;
  FakeInflux fake;
  ScriptedPeer peer{std::ref(fake)};
  ResultQueue queue{10};
  std::unique_ptr<InfluxConnector> connector;
  PoolOfTwo() {
    InfluxConnectorSettings settings = SettingsFor(peer, dir.File("d"));
    settings.workerAmount = 2;
    connector = InfluxConnector::InfluxConnectorFactory(queue, settings, FastTimings());
  }
};

TEST(InfluxConnector, PoolGrowsToTheMaximumAndNeverBelowOne) {
  testing::LogCapture log;
  PoolOfTwo pool;
  InfluxConnector* connector = pool.connector.get();
  connector->AddWorker();
  EXPECT_EQ(connector->AmountWorkers(), 3);
  // The pool already has maxWorkers senders, three, so this call changes nothing and logs nothing.
  connector->AddWorker();
  EXPECT_EQ(connector->AmountWorkers(), 3);
  connector->RemoveWorker();
  connector->RemoveWorker();
  // The third call finds a single sender and returns early.
  connector->RemoveWorker();
  EXPECT_EQ(connector->AmountWorkers(), 1);
  std::string text = log.Text();
  EXPECT_NE(text.find("Debug: Starting Worker: 2 -> 3"), std::string::npos) << text;
  EXPECT_NE(text.find("Debug: Stopping Worker: 3 -> 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Debug: Stopping Worker: 2 -> 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("Starting Worker: 3"), std::string::npos) << text;
  connector->Stop();
  EXPECT_NE(log.Text().find("Debug: InfluxConnectorFactory stopped"), std::string::npos);
}

TEST(InfluxConnector, PoolChangesAfterTheStopAreNoOps) {
  PoolOfTwo pool;
  InfluxConnector* connector = pool.connector.get();
  connector->Stop();
  connector->AddWorker();
  connector->RemoveWorker();
  // The stop swapped the senders out of the pool, so the count is zero and not the former two.
  EXPECT_EQ(connector->AmountWorkers(), 0);
}

// Both senders hang in their retry wait; two more items wait in the queue.
TEST(InfluxConnector, RemovingASenderDuringAnOutageLeavesTheQueueToTheOthers) {
  testing::TempDir dir;
  std::atomic<bool> failing{true};
  ScriptedPeer peer([&](const PeerRequest& r) {
    if (r.target == "/ping") return Answer(204);
    if (r.target.starts_with("/query")) return Answer(200, kListing);
    return failing ? Answer(500) : Answer(204);
  });
  InfluxConnectorSettings settings = SettingsFor(peer, dir.File("dump"));
  settings.workerAmount = 2;
  ResultQueue queue(10);
  auto connector = InfluxConnector::InfluxConnectorFactory(queue, settings, FastTimings());
  ASSERT_TRUE(queue.push_for(ReadyLine{"a value=1 1"}, std::chrono::milliseconds(100)));
  ASSERT_TRUE(peer.WaitForRequests(3, 5000));  // ping, listing, first write
  ASSERT_TRUE(queue.push_for(ReadyLine{"b value=1 1"}, std::chrono::milliseconds(100)));
  // The sender of the first write is in its 60000 ms retry wait, so this fourth request comes from
  // the other one. From here on neither takes items.
  ASSERT_TRUE(peer.WaitForRequests(4, 5000));
  ASSERT_TRUE(queue.push_for(ReadyLine{"c value=1 1"}, std::chrono::milliseconds(100)));
  ASSERT_TRUE(queue.push_for(ReadyLine{"d value=1 1"}, std::chrono::milliseconds(100)));
  // Time for a sender to take c or d if one were still reading the queue; the size check below
  // would then fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  connector->RemoveWorker();
  // Stop(false) leaves c and d in the queue; a size of 0 would mean the removed sender had emptied
  // it.
  EXPECT_EQ(queue.size(), 2u);
  std::string dumped = testing::ReadFile(dir.File("dump"));
  // Which of the two senders got a is not fixed, so the removed one may have held either line.
  EXPECT_TRUE(dumped == "a value=1 1\n" || dumped == "b value=1 1\n") << dumped;

  // The stop of the whole shipper keeps everything that is left.
  connector->Stop();
  EXPECT_EQ(queue.size(), 0u);
  dumped = testing::ReadFile(dir.File("dump"));
  // The lines are looked for one by one, as their order in the file depends on which sender took
  // what.
  for (const char* line : {"a value=1 1\n", "b value=1 1\n", "c value=1 1\n", "d value=1 1\n"}) {
    EXPECT_NE(dumped.find(line), std::string::npos) << dumped;
  }
  // A 500 leaves lines unsent but not refused, so no error file appears.
  EXPECT_FALSE(testing::FileExists(dir.File("dump-errors")));
}

}  // namespace
}  // namespace metrivane
