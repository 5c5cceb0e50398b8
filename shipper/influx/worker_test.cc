// Senders against the scripted peer: batching, the 400 path, retries, the error and dump files.
#include "influx/worker.h"

#include <gtest/gtest.h>

#include <thread>

#include "logging/log.h"
#include "testsupport/log_capture.h"
#include "testsupport/process.h"
#include "testsupport/scripted_peer.h"
#include "testsupport/temp_dir.h"
#include "testsupport/wait.h"

namespace metrivane {
namespace {

using std::chrono::milliseconds;
using testing::Answer;
using testing::PeerRequest;
using testing::PeerStep;
using testing::ScriptedPeer;

struct TwoLines : Printable {
  std::string Print(float) const override { return "p value=1 1\np value=2 2"; }
};

Timings FastTimings() {
  Timings t;
  t.sender_silence = milliseconds(20);
  t.sender_retry_wait = milliseconds(10);
  t.queue_drain_silence = milliseconds(20);
  return t;
}

// One sender writing to `target`, its dump file in a folder of its own.
struct Sender {
  testing::TempDir dir;
  ResultQueue queue{1000};
  std::unique_ptr<InfluxWorker> worker;
  Sender(const std::string& target, const Timings& timings = FastTimings()) {
    worker = std::make_unique<InfluxWorker>(
        0, queue, InfluxWorkerSettings{target + "/write?db=metrics&precision=ms", dump(), 1.0f},
        timings, NewCmdStatisticReceiver());
  }
  std::string dump() const { return dir.File("dump"); }
  std::string errors() const { return testing::ReadFile(dir.File("dump-errors")); }
  void Push(const std::string& line) {
    ASSERT_TRUE(queue.push_for(ReadyLine{line}, milliseconds(1000)));
  }
};

std::vector<std::string> Lines(int n, const char* name = "m") {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back(std::string(name) + " value=" + std::to_string(i) +
                                              " " + std::to_string(1000 + i));
  return lines;
}

std::string Body(const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& line : lines) body += line + "\n";
  return body;
}

TEST(CastJobToString, EveryNonEmptyTextEndsInALineFeed) {
  PerformanceData record;
  record.hostname = "h";
  record.command = "c";
  record.performanceLabel = "l";
  record.performanceType = "value";
  record.time = "1000";
  record.value = "1.0";
  record.fieldseperator = ".";
  struct {
    QueueItem item;
    std::string text;
  } cases[] = {
      {ReadyLine{"x"}, "x\n"},
      {ReadyLine{""}, ""},
      {ReadyLine{"m value=1 1\n"}, "m value=1 1\n"},
      {std::make_shared<const TwoLines>(), "p value=1 1\np value=2 2\n"},
      {record, record.String() + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CastJobToString(c.item, 1.0f), c.text);
}

TEST(CastJobToStringDeathTest, PerformanceDataBelowVersion09EndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes to this process's folder
  testing::TempDir dir;
  EXPECT_EXIT(
      {
        InitLogger(dir.File("log"), "TRACE");
        CastJobToString(PerformanceData{}, 0.8f);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(testing::ReadFile(dir.File("log"))
                .find("Fatal: This influxversion [0.800000] given in the config is not supportet"),
            std::string::npos);
  EXPECT_EQ(CastJobToString(ReadyLine{"x"}, 0.8f), "x\n");
}

TEST(InfluxWorker, TheThreeHundredthItemSendsTheBatchAtOnce) {
  ScriptedPeer peer;
  Timings timings = FastTimings();
  timings.sender_silence = milliseconds(60000);
  Sender sender(peer.address(), timings);
  std::vector<std::string> lines = Lines(300);
  for (int i = 0; i < 299; ++i) sender.Push(lines[i]);
  EXPECT_FALSE(peer.WaitForRequests(1, 200));
  sender.Push(lines[299]);
  ASSERT_TRUE(peer.WaitForRequests(1, 5000));
  PeerRequest request = peer.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/write?db=metrics&precision=ms");
  EXPECT_EQ(request.body, Body(lines));
}

TEST(InfluxWorker, SilenceSendsAnOpenBatch) {
  ScriptedPeer peer;
  Sender sender(peer.address());
  sender.Push("x");
  sender.Push("");
  sender.Push("m value=1 1");
  ASSERT_TRUE(peer.WaitForRequests(1, 5000));
  EXPECT_EQ(peer.requests()[0].body, "x\nm value=1 1\n");
}

TEST(InfluxWorker, StopSendsTheOpenBatch) {
  ScriptedPeer peer;
  testing::LogCapture log;
  Timings timings = FastTimings();
  timings.sender_silence = milliseconds(60000);
  Sender sender(peer.address(), timings);
  sender.Push("m value=1 1");
  // Stopped once the worker holds the line in its batch, not after a guessed time.
  ASSERT_TRUE(testing::WaitFor([&] { return sender.queue.size() == 0; }));
  sender.worker->Stop();
  EXPECT_FALSE(sender.worker->IsRunning());
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.requests()[0].body, "m value=1 1\n");
  std::string text = log.Text();
  EXPECT_LT(text.find("Debug: InfluxWorker quitting..."), text.find("Debug: InfluxWorker stopped"));
  EXPECT_FALSE(testing::FileExists(sender.dump()));
}

TEST(InfluxWorker, RefusedBatchIsResentLineByLine) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string errors;
  } cases[] = {
      {"two refused", {"a value=1 1", "bad one", "b value=1 1", "bad two"},
       "\n\nOne of the values is not clean..\nbad one\nbad two\n"},
      {"none refused", {"a value=1 1", "b value=1 1"}, "\n\nOne of the values is not clean..\n"},
  };
  for (const Case& c : cases) {
    bool whole_refused = false;
    ScriptedPeer peer([&](const PeerRequest& r) {
      if (!whole_refused) {
        whole_refused = true;
        return Answer(400, "{\"error\":\"unable to parse\"}");
      }
      return Answer(r.body.find("bad") == std::string::npos ? 204 : 400);
    });
    {
      Sender sender(peer.address());
      for (const std::string& line : c.lines) sender.Push(line);
      std::this_thread::sleep_for(milliseconds(50));
      sender.worker->Stop();
      EXPECT_EQ(sender.errors(), c.errors) << c.name;
      EXPECT_FALSE(testing::FileExists(sender.dump())) << c.name;
    }
    std::vector<PeerRequest> requests = peer.requests();
    ASSERT_EQ(requests.size(), c.lines.size() + 1) << c.name;
    EXPECT_EQ(requests[0].body, Body(c.lines)) << c.name;
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(requests[i + 1].body, c.lines[i] + "\n");
  }
}

TEST(InfluxWorker, FailuresAreRetriedThreeTimesThenKeptInTheErrorFile) {
  int closed_port = testing::FreePort();
  struct Case {
    const char* name;
    PeerStep step;
    const char* message;
  } cases[] = {
      {"500", Answer(500, "{\"error\":\"engine\"}"), "Error 500"},
      {"404", Answer(404), "Could not send data"},
      {"closed", testing::Close(), "Http Client got an error"},
      {"400 at the end", Answer(400), "400 Bad Request"},
  };
  for (const Case& c : cases) {
    testing::LogCapture log;
    ScriptedPeer peer([&](const PeerRequest&) { return c.step; });
    // The 400 case refuses the whole batch only after three other failures.
    if (c.step.status == 400) {
      for (int i = 0; i < 3; ++i) peer.Then(Answer(500));
    }
    auto user = std::make_shared<SimpleStatisticsUser>();
    user->SetDataReceiver(NewCmdStatisticReceiver());
    {
      Sender sender(peer.address());
      sender.Push("a value=1 1");
      sender.Push("b value=1 1");
      // The fourth POST is the last: once it is in, the batch ends in the error file.
      ASSERT_TRUE(peer.WaitForRequests(4, 5000)) << c.name;
      sender.worker->Stop();
      EXPECT_EQ(sender.errors(), std::string("\n\n") + c.message + "\na value=1 1\nb value=1 1\n")
          << c.name;
      EXPECT_NE(log.Text().find("Warn: Dumping queries with errors to: " + sender.dump() +
                                "-errors"),
                std::string::npos);
    }
    EXPECT_EQ(peer.requests().size(), 4u) << c.name;
    std::optional<StatisticsWindow> sent = user->GetData("send");
    ASSERT_TRUE(sent) << c.name;
    EXPECT_EQ(sent->data.Queries, 2) << c.name;
    if (c.step.status == 500) {
      EXPECT_NE(log.Text().find("Warn: Influx status: 500 Internal Server Error - "
                                "{\"error\":\"engine\"}"),
                std::string::npos)
          << log.Text();
    }
  }
  // Nobody listening: every POST logs its transport error.
  testing::LogCapture log;
  Sender sender("http://127.0.0.1:" + std::to_string(closed_port));
  sender.Push("a value=1 1");
  for (int i = 0; i < 500 && !testing::FileExists(sender.dump() + "-errors"); ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  sender.worker->Stop();
  EXPECT_EQ(sender.errors(), "\n\nHttp Client got an error\na value=1 1\n");
  std::string text = log.Text();
  size_t warnings = 0;
  for (size_t at = text.find("Warn: POST http://127.0.0.1"); at != std::string::npos;
       at = text.find("Warn: POST http://127.0.0.1", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 4u) << text;
  EXPECT_EQ(text.find("precision=ms"), std::string::npos) << text;
}

TEST(InfluxWorker, ARetryThatSucceedsKeepsNothing) {
  ScriptedPeer peer;
  peer.Then(testing::Close());
  Sender sender(peer.address());
  sender.Push("a value=1 1");
  ASSERT_TRUE(peer.WaitForRequests(2, 5000));
  sender.worker->Stop();
  EXPECT_EQ(peer.requests().size(), 2u);
  EXPECT_FALSE(testing::FileExists(sender.dump() + "-errors"));
  EXPECT_FALSE(testing::FileExists(sender.dump()));
}

TEST(InfluxWorker, StopDuringARetryWaitDumpsTheBatchAndTheQueue) {
  testing::LogCapture log;
  ScriptedPeer peer([](const PeerRequest&) { return Answer(500); });
  Timings timings = FastTimings();
  timings.sender_retry_wait = milliseconds(60000);
  Sender sender(peer.address(), timings);
  testing::WriteFile(sender.dump(), "old value=1 1\n");
  sender.Push("a value=1 1");
  ASSERT_TRUE(peer.WaitForRequests(1, 5000));
  sender.Push("b value=1 1");
  sender.Push("c value=1 1");
  sender.worker->Stop();
  EXPECT_EQ(testing::ReadFile(sender.dump()), "old value=1 1\na value=1 1\nb value=1 1\nc value=1 1\n");
  EXPECT_FALSE(testing::FileExists(sender.dump() + "-errors"));
  EXPECT_EQ(peer.requests().size(), 1u);
  EXPECT_NE(log.Text().find("Debug: Recived quit"), std::string::npos);
  EXPECT_NE(log.Text().find("Debug: Global queue 2 own queue 1"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("Debug: dumping 3 queries"), std::string::npos);
}

TEST(InfluxWorker, AHangingSenderBlocksOnlyItself) {
  auto peer = std::make_unique<ScriptedPeer>();
  peer->Then(testing::Hang());
  Timings timings = FastTimings();
  Sender first(peer->address(), timings);
  first.Push("a value=1 1");
  ASSERT_TRUE(peer->WaitForRequests(1, 5000));
  auto second = std::make_unique<InfluxWorker>(
      1, first.queue,
      InfluxWorkerSettings{peer->address() + "/write?db=metrics", first.dump(), 1.0f}, timings,
      NewCmdStatisticReceiver());
  first.Push("b value=1 1");
  ASSERT_TRUE(peer->WaitForRequests(2, 5000));
  EXPECT_EQ(peer->requests()[1].body, "b value=1 1\n");
  second->Stop();
  peer.reset();  // the hung request fails now; its retries find nobody and end in the error file
  for (int i = 0; i < 500 && first.errors().empty(); ++i) std::this_thread::sleep_for(milliseconds(10));
  first.worker->Stop();
  EXPECT_EQ(first.errors(), "\n\nHttp Client got an error\na value=1 1\n");
}

}  // namespace
}  // namespace metrivane
