// One Livestatus query against a scripted peer on a Unix socket and over TCP: the request as
// written, the rows as handed on, the ends of an answer, and the stop of a query whose peer
// never finishes.
#include "collector/livestatus/livestatus_connector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testsupport/livestatus_peer.h"
#include "testsupport/log_capture.h"
#include "testsupport/process.h"
#include "testsupport/wait.h"

namespace metrivane {
namespace {

using namespace std::chrono_literals;
using testing::LivestatusPeer;
using testing::LivestatusReply;

const char kQuery[] = "GET hosts\nColumns: name\nOutputFormat: csv\n\n";

struct Answer {
  std::vector<LivestatusRow> rows;
  bool ended = false;
  bool connected = false;
};

// Runs one query to its end item (at most 5 s).
Answer Query(const LivestatusConnector& connector, const std::string& query = kQuery) {
  // Declared before the thread that fills it, so it outlives it. On return the jthread asks for
  // the stop and joins, which also ends a query that has not sent its end.
  LivestatusChannel channel(kLivestatusChannelRoom);
  std::jthread task([&](std::stop_token stop) { connector.connectToLivestatus(query, channel, stop); });
  Answer answer;
  // The wait starts afresh for every item, so a query that keeps sending rows is read to its end;
  // five seconds without an item leave ended false.
  while (auto item = channel.pop_for(5s)) {
    if (item->end) {
      answer.ended = true;
      answer.connected = item->connected;
      break;
    }
    answer.rows.push_back(item->row);
  }
  return answer;
}

class LivestatusConnectorTest : public ::testing::TestWithParam<LivestatusPeer::Kind> {
 protected:
  LivestatusPeer peer_{GetParam()};
  LivestatusConnector connector_{peer_.address(), peer_.type()};
  testing::LogCapture log_;
};

TEST_P(LivestatusConnectorTest, SendsTheQueryAsBuiltAndHandsOnEveryLineAsARow) {
  // Fields are split at the semicolon, so the comma stays inside one; a carriage return before the
  // line feed is dropped, quotes protect a semicolon, and "" is an empty field.
  peer_.Answer("hosts", LivestatusReply{"web 01;1,2\r\n\"a;b\";\"\"\nlast\n"});
  Answer answer = Query(connector_);
  EXPECT_TRUE(answer.ended);
  EXPECT_TRUE(answer.connected);
  EXPECT_EQ(answer.rows, (std::vector<LivestatusRow>{{"web 01", "1,2"}, {"a;b", ""}, {"last"}}));
  EXPECT_EQ(peer_.requests(), std::vector<std::string>{kQuery});
  EXPECT_EQ(log_.Text(), "");
}

TEST_P(LivestatusConnectorTest, AnAnswerEndsAtAnEmptyLineOrTheEndOfTheStream) {
  struct {
    const char* bytes;
    std::vector<LivestatusRow> rows;
  } cases[] = {
      {"", {}},
      {"a\n\nb\n", {{"a"}}},
      {"a\r\n\r\nb\n", {{"a"}}},
      {"\nb\n", {}},
      {"a;b\nc\n", {{"a", "b"}, {"c"}}},
  };
  // Both ends count as a normal finish: no warning, and connected stays true even with no rows.
  // After an empty line, with or without a carriage return, the row "b" is not read any more.
  for (const auto& c : cases) {
    peer_.Answer("hosts", LivestatusReply{c.bytes});
    Answer answer = Query(connector_);
    EXPECT_TRUE(answer.ended && answer.connected) << c.bytes;
    EXPECT_EQ(answer.rows, c.rows) << c.bytes;
  }
  EXPECT_EQ(log_.Text(), "");
}

TEST_P(LivestatusConnectorTest, AnswerLinesAreTakenWholeHoweverLong) {
  // Longer than the 65536 bytes the connector reads at a time, so this line has to be put together
  // from at least five reads.
  const std::string comment(300000, 'c');
  peer_.AnswerRows("hosts", {{"h", comment}, {"next"}});
  EXPECT_EQ(Query(connector_).rows, (std::vector<LivestatusRow>{{"h", comment}, {"next"}}));
  // Beyond the bound the answer ends there, with a warning, and the rows before it count.
  peer_.Answer("hosts", LivestatusReply{"first\n" + std::string(kMaxLivestatusLine + 10, 'x') + "\nlast\n"});
  // The line of 1048586 bytes passes the bound of 1048576 by ten. The connector ends the answer
  // there instead of skipping the line, so "last" is not read.
  Answer answer = Query(connector_);
  EXPECT_TRUE(answer.ended);
  EXPECT_EQ(answer.rows, std::vector<LivestatusRow>{{"first"}});
  EXPECT_TRUE(log_.Contains("Warn: Livestatus answer line longer than 1048576 bytes; answer ended there\n"))
      << log_.Text();
}

TEST_P(LivestatusConnectorTest, AGarbledLineIsLoggedAndHandedOnWithoutFields) {
  peer_.Answer("hosts", LivestatusReply{"ok\nbad\"quote\n\x01\x02\xff;\"x\n"});
  Answer answer = Query(connector_);
  EXPECT_TRUE(answer.ended);
  // The two garbled lines still give a row each, with no fields, and it is up to the reader to
  // skip them.
  EXPECT_EQ(answer.rows, (std::vector<LivestatusRow>{{"ok"}, {}, {}}));
  const std::string logged = log_.Text();
  EXPECT_NE(logged.find(" Warn: Query failed while csv parsing:GET hosts\\x10Columns: name\\x10"
                        "OutputFormat: csv\\x10\\x10\n"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find(" Warn: bad\"quote\n"), std::string::npos) << logged;
  // Columns are counted from one: the quote in bad"quote follows three letters.
  EXPECT_NE(logged.find(" Warn: parse error on column 4: bare \" in non-quoted field\n"), std::string::npos)
      << logged;
  EXPECT_NE(logged.find(" Warn: \\x01\\x02\xff;\"x\n"), std::string::npos) << logged;
}

// Every line of an answer ends with a line feed; one that does not was cut off on the way and
// may hold a shortened field.
TEST_P(LivestatusConnectorTest, APeerClosingWithinALineLosesOnlyThatLine) {
  // The cut "17000" would pass for a time if it were handed on, so nothing but the missing line
  // feed tells that the field is short.
  peer_.Answer("hosts", LivestatusReply{"h1;1700000000\nh2;17000"});
  Answer answer = Query(connector_);
  EXPECT_TRUE(answer.ended && answer.connected);
  EXPECT_EQ(answer.rows, (std::vector<LivestatusRow>{{"h1", "1700000000"}}));
  EXPECT_TRUE(log_.Contains("Warn: Livestatus answer ended inside a line, dropped: h2;17000\n")) << log_.Text();
}

TEST_P(LivestatusConnectorTest, AStopEndsAQueryWhosePeerNeverFinishes) {
  peer_.Answer("hosts", LivestatusReply{"h1\n", true});
  LivestatusChannel channel(kLivestatusChannelRoom);
  std::jthread task([&](std::stop_token stop) { connector_.connectToLivestatus(kQuery, channel, stop); });
  // The row in hand shows that the query is connected and past its request, so the stop meets it
  // waiting for the peer.
  auto row = channel.pop_for(5s);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->row, LivestatusRow{"h1"});
  EXPECT_FALSE(channel.pop_for(200ms));  // the peer says no more and does not close
  auto asked = std::chrono::steady_clock::now();
  task.request_stop();
  task.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_TRUE(peer_.WaitForClientCloses(1));
  EXPECT_FALSE(channel.try_pop());  // the one who stopped it reads no end
}

TEST_P(LivestatusConnectorTest, AStopEndsAQueryWhoseRowsNobodyTakes) {
  peer_.AnswerRows("hosts", {{"a"}, {"b"}, {"c"}});
  LivestatusChannel channel(kLivestatusChannelRoom);
  std::jthread task([&](std::stop_token stop) { connector_.connectToLivestatus(kQuery, channel, stop); });
  // One row fills the channel, so the query is held at the next one. That wait lasts up to an hour
  // at a time, and only the stop token can end it early, since nobody reads here.
  ASSERT_TRUE(testing::WaitFor([&] { return channel.size() == 1; }));
  auto asked = std::chrono::steady_clock::now();
  task.request_stop();
  task.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
}

INSTANTIATE_TEST_SUITE_P(UnixAndTcp, LivestatusConnectorTest,
                         ::testing::Values(LivestatusPeer::Kind::kUnix, LivestatusPeer::Kind::kTcp),
                         [](const auto& info) {
                           return info.param == LivestatusPeer::Kind::kUnix ? "file" : "tcp";
                         });

TEST(LivestatusConnector, NoPeerListeningEndsTheQueryUnconnected) {
  testing::LogCapture log;
  testing::TempDir dir;
  const std::string port = std::to_string(testing::FreePort());
  struct {
    std::string type, address;
  } cases[] = {
      {"tcp", "127.0.0.1:" + port},
      {"tcp", "no-such-host.invalid:6557"},
      {"tcp", "127.0.0.1"},
      {"file", dir.File("missing")},
      {"file", dir.path()},  // a folder, not a socket
      {"file", std::string(200, 'x')},
  };
  // Each case fails in its own way: a refused connection, a name that does not resolve, an address
  // without a port, a missing path, a path that is no socket, and one too long for sun_path. The
  // reader sees the same kind of end item and message for them all.
  for (const auto& c : cases) {
    Answer answer = Query(LivestatusConnector(c.address, c.type));
    EXPECT_TRUE(answer.ended) << c.address;
    EXPECT_FALSE(answer.connected) << c.address;
    EXPECT_TRUE(log.Contains(" Critical: Unable to connect to livestatus" + c.address + "\n"))
        << c.address << "\n" << log.Text();
  }
}

TEST(LivestatusConnector, AnUnknownConnectionTypeFailsEveryQuery) {
  testing::LogCapture log;
  LivestatusPeer peer(LivestatusPeer::Kind::kUnix);
  for (const char* type : {"unix", "", "TCP"}) {
    // The address is that of a listening peer, so only the type can be at fault; it is compared
    // exactly, which rules out "TCP" too.
    Answer answer = Query(LivestatusConnector(peer.address(), type));
    EXPECT_TRUE(answer.ended);
    EXPECT_FALSE(answer.connected);
    EXPECT_TRUE(log.Contains(std::string(" Critical: Connection type is unkown, options are: tcp, file. Input:") +
                             type + "\n"))
        << log.Text();
  }
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace metrivane
