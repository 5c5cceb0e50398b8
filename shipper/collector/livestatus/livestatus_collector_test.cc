// The event collector: answer rows to records, and whole passes against a scripted Livestatus
// peer, with the records read back from the result queue as the senders would send them.
#include "collector/livestatus/livestatus_collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "influx/worker.h"
#include "testsupport/livestatus_peer.h"
#include "testsupport/log_capture.h"
#include "testsupport/process.h"
#include "testsupport/wait.h"

namespace metrivane {
namespace {

using namespace std::chrono_literals;
using testing::LivestatusPeer;
using testing::LivestatusReply;

// The line of a mapped row; empty when the row is skipped.
std::string Line(RowMapping mapping, const LivestatusRow& row) {
  std::shared_ptr<const Printable> record = mapping(row, "&");
  return record ? record->Print(1.0f) : "";
}

// The notification lines as the core logs them, split like the columns (type, time, contact,
// then the message at ";").
TEST(LivestatusCollectorRows, NotificationsOfEveryLengthTheCoreWrites) {
  testing::LogCapture log;
  struct {
    LivestatusRow row;
    const char* line;
  } cases[] = {
      // Normal notifications: contact;host[;service];state;command;output.
      {{"HOST NOTIFICATION", "1700000000", "admin", "HOST NOTIFICATION: admin", "web01", "DOWN",
        "notify-host", "PING CRITICAL - 100% loss"},
       "web01&&messages,type=host_notification,author=admin value=\"DOWN:<br> PING CRITICAL - 100% "
       "loss\" 1700000000000"},
      {{"SERVICE NOTIFICATION", "1700000001", "admin", "SERVICE NOTIFICATION: admin", "web01",
        "Disk /", "CRITICAL", "notify-service", "DISK CRITICAL"},
       "web01&Disk\\ /&messages,type=service_notification,author=admin value=\"CRITICAL:<br> DISK "
       "CRITICAL\" 1700000001000"},
      // One more piece, as when the output holds a ";": the first piece is the comment.
      {{"HOST NOTIFICATION", "1700000002", "admin", "HOST NOTIFICATION: admin", "web01", "DOWN",
        "notify-host", "out", "put"},
       "web01&&messages,type=host_notification,author=admin value=\"DOWN:<br> out\" 1700000002000"},
      {{"SERVICE NOTIFICATION", "1700000003", "admin", "SERVICE NOTIFICATION: admin", "web01", "load",
        "OK", "notify-service", "out", "put"},
       "web01&load&messages,type=service_notification,author=admin value=\"OK:<br> out\" 1700000003000"},
      // Every other kind adds the author and the comment.
      {{"HOST NOTIFICATION", "1700000004", "admin", "HOST NOTIFICATION: admin", "web01",
        "ACKNOWLEDGEMENT (DOWN)", "notify-host", "PING CRITICAL", "jo", "on it"},
       "web01&&messages,type=host_notification,author=jo value=\"ACKNOWLEDGEMENT\\\\ (DOWN):<br> on "
       "it\" 1700000004000"},
      {{"SERVICE NOTIFICATION", "1700000005", "admin", "SERVICE NOTIFICATION: admin", "web01", "load",
        "CUSTOM (OK)", "notify-service", "OK", "jo", "test"},
       "web01&load&messages,type=service_notification,author=jo value=\"CUSTOM\\\\ (OK):<br> test\" "
       "1700000005000"},
      // A flapping notification has no author.
      {{"SERVICE NOTIFICATION", "1700000006", "admin", "SERVICE NOTIFICATION: admin", "web01", "load",
        "FLAPPINGSTART (OK)", "notify-service", "OK", "", ""},
       "web01&load&messages,type=service_notification value=\"FLAPPINGSTART\\\\ (OK):<br> \" "
       "1700000006000"},
      // Lengths no notification line has.
      {{"HOST NOTIFICATION", "1", "admin", "HOST NOTIFICATION: admin", "web01", "DOWN", "cmd"}, ""},
      {{"HOST NOTIFICATION", "1", "a", "m", "h", "DOWN", "c", "o", "a", "c", "x"}, ""},
      {{"SERVICE NOTIFICATION", "1", "admin", "m", "web01", "s", "OK", "cmd"}, ""},
      {{"SERVICE NOTIFICATION", "1", "a", "m", "h", "s", "OK", "c", "o", "a", "c", "x"}, ""},
      {{}, ""},
  };
  // The time field counts seconds and the line counts milliseconds, so 1700000001 is expected as
  // 1700000001000.
  for (const auto& c : cases) EXPECT_EQ(Line(&MapNotificationRow, c.row), c.line) << RowText(c.row);
  // A row of the wrong length is skipped without a warning. This check has to stand before the
  // next call, which does log.
  EXPECT_EQ(log.Text(), "");
  // Eight fields would fit a host notification, so only the type can be the reason for skipping
  // this row: upper and lower case are told apart.
  EXPECT_EQ(Line(&MapNotificationRow, {"host notification", "1", "a", "m", "h", "DOWN", "c", "o"}), "");
  EXPECT_TRUE(log.Contains(" Warn: The notification type is unkown:host notification\n")) << log.Text();
}

TEST(LivestatusCollectorRows, CommentsAndDowntimesTakeSixFields) {
  testing::LogCapture log;
  EXPECT_EQ(Line(&MapCommentRow, {"h1", "s1", "Reboot planned", "1700000000", "admin", "1"}),
            "h1&s1&messages,type=comment,author=admin value=\"Reboot planned\" 1700000000000");
  // One downtime row gives one record of two lines, the first timed by the fourth field and the
  // second by the sixth. Print puts a line feed between them but none at the end.
  EXPECT_EQ(Line(&MapDowntimeRow, {"h1", "", "patch", "1700000000", "admin", "1700000600"}),
            "h1&&messages,type=downtime,author=admin value=\"Downtime start: <br>patch\" 1700000000000\n"
            "h1&&messages,type=downtime,author=admin value=\"Downtime end: <br>patch\" 1700000600000");
  EXPECT_EQ(log.Text(), "");
  // Unlike notifications, these rows are warned about when they do not have six fields, the empty
  // one included. The warning lists the fields between brackets, joined by spaces, so an empty row
  // shows as "[]".
  EXPECT_EQ(Line(&MapCommentRow, {"h1", "s1", "a", "b", "c"}), "");
  EXPECT_EQ(Line(&MapCommentRow, {}), "");
  EXPECT_EQ(Line(&MapDowntimeRow, {"h1", "s1", "a", "b", "c", "d", "e"}), "");
  EXPECT_TRUE(log.Contains(" Warn: QueryForComments out of range[h1 s1 a b c]\n")) << log.Text();
  EXPECT_TRUE(log.Contains(" Warn: QueryForComments out of range[]\n")) << log.Text();
  EXPECT_TRUE(log.Contains(" Warn: QueryForDowntimes out of range[h1 s1 a b c d e]\n")) << log.Text();
}

// The window start of a request, checked against the clock around it.
void ExpectRequest(const std::string& request, const char* query, std::chrono::seconds window) {
  // Characters with a meaning in regular expressions, such as ".*" in the type filter, get a
  // backslash and match only themselves. The percent sign is not among them, which leaves "%d"
  // intact for the next step.
  std::string pattern = std::regex_replace(std::string(query), std::regex(R"([.*+?^$()\[\]{}|\\])"), R"(\$&)");
  pattern.replace(pattern.find("%d"), 2, "([0-9]+)");
  std::smatch match;
  // The whole request has to match, so nothing but the number may differ from the query. A failure
  // leaves this helper before match[1] is read.
  ASSERT_TRUE(std::regex_match(request, match, std::regex(pattern))) << request;
  // The clock is read after the request was built, so the start cannot lie later than now minus
  // the window. Ten seconds are allowed for the time between: a request built at 1000 with a
  // window of 180 carries 820, and checked at 1003 it must lie between 813 and 823.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  long long start = std::stoll(match[1]);
  EXPECT_LE(start, (now - window).count());
  EXPECT_GE(start, (now - window).count() - 10);
}

TEST(LivestatusCollectorQueries, TheWindowIsNowMinusItsLength) {
  for (const char* query : {kQueryForNotifications, QueryForComments, QueryForDowntimes}) {
    ExpectRequest(addTimestampToLivestatusQuery(query, 180s), query, 180s);
  }
  EXPECT_EQ(std::string(kQueryForNotifications),
            "GET log\nColumns: type time contact_name message\nFilter: type ~ .*NOTIFICATION\n"
            "Filter: time < %d\nNegate:\nOutputFormat: csv\n\n");
}

// The long interval keeps a second pass out of the tests that count the records and requests of
// one; the short waits let silence and a full queue show quickly.
Timings FastTimings() {
  Timings t;
  t.livestatus_pass = 10s;  // one pass unless a test asks for more
  t.livestatus_silence = 100ms;
  t.queue_room = 100ms;
  return t;
}

// Taken by value, so the caller's list keeps its order. Expected and drained lines are both
// sorted, so no test depends on which query's record arrives first.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The connector is built from the peer's address and so is declared after it. The collectors are
// locals of the tests and go before the members they refer to.
class LivestatusCollectorTest : public ::testing::TestWithParam<LivestatusPeer::Kind> {
 protected:
  // Call it before a collector is made, since the first pass starts at once. The times differ from
  // table to table, so a line shows which answer it came from.
  void AnswerAll() {
    peer_.AnswerRows("log", {{"HOST NOTIFICATION", "1700000000", "admin", "HOST NOTIFICATION: admin", "h1",
                          "DOWN", "notify", "PING CRITICAL"}});
    peer_.AnswerRows("comments", {{"h1", "s1", "Reboot planned", "1700000001", "admin", "1"}});
    peer_.AnswerRows("downtimes", {{"h1", "", "patch", "1700000002", "jo", "1700000602"}});
  }

  testing::LogCapture log_;
  LivestatusPeer peer_{GetParam()};
  LivestatusConnector connector_{peer_.address(), peer_.type()};
  ResultQueue queue_{1000};
};

const std::string kNotificationLine =
    "h1&&messages,type=host_notification,author=admin value=\"DOWN:<br> PING CRITICAL\" 1700000000000\n";
const std::string kCommentLine =
    "h1&s1&messages,type=comment,author=admin value=\"Reboot planned\" 1700000001000\n";
const std::string kDowntimeLines =
    "h1&&messages,type=downtime,author=jo value=\"Downtime start: <br>patch\" 1700000002000\n"
    "h1&&messages,type=downtime,author=jo value=\"Downtime end: <br>patch\" 1700000602000\n";
// Defined below the strings it copies: objects of one source file are initialised in the order of
// their definitions.
const std::vector<std::string> kAllLines = Sorted({kNotificationLine, kCommentLine, kDowntimeLines});

TEST_P(LivestatusCollectorTest, APassQueuesOneRecordPerEventAndStops) {
  AnswerAll();
  auto collector = NewLivestatusCollector(queue_, connector_, "&", FastTimings());
  // Three records are expected though there are four lines, as both lines of the downtime travel
  // in one.
  EXPECT_EQ(Sorted(testing::Drain(queue_, 5000, 3)), kAllLines);
  std::vector<std::string> requests = peer_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const char* query : {kQueryForNotifications, QueryForComments, QueryForDowntimes}) {
    std::string table = std::string(query).substr(0, std::string(query).find('\n'));
    auto found = std::find_if(requests.begin(), requests.end(),
                              [&](const std::string& r) { return r.rfind(table + "\n", 0) == 0; });
    ASSERT_NE(found, requests.end()) << table;
    ExpectRequest(*found, query, 180s);
  }
  collector->Stop();
  collector->Stop();
  EXPECT_EQ(queue_.size(), 0u);
  const std::string logged = log_.Text();
  EXPECT_NE(logged.find(" Debug: LivestatusCollector stoped\n"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("LivestatusCollector stoped"), logged.rfind("LivestatusCollector stoped"));
  EXPECT_EQ(logged.find(" Warn: "), std::string::npos) << logged;
}

TEST_P(LivestatusCollectorTest, PassesFollowEachOtherAtTheInterval) {
  AnswerAll();
  Timings timings = FastTimings();
  timings.livestatus_pass = 50ms;
  auto collector = NewLivestatusCollector(queue_, connector_, "&", timings);
  // Once a table is asked for the third time, two passes are behind it, each with three records,
  // which gives the six expected below.
  for (const char* table : {"log", "comments", "downtimes"}) EXPECT_TRUE(peer_.WaitForRequests(table, 3)) << table;
  collector->Stop();
  // Two whole passes at least; the stop may cut the third short.
  EXPECT_GE(testing::Drain(queue_, 100).size(), 6u);
}

// A peer that closes within a line, answers garbage, or never finishes costs the rows
// concerned; the rest of the pass goes on, and the stop still ends it at once.
TEST_P(LivestatusCollectorTest, ABrokenAnswerCostsOnlyItsOwnRows) {
  AnswerAll();
  // The first line has a quote inside an unquoted field, so it fails to parse and arrives as a row
  // without fields, which the mapping skips silently. The second parses as a single field and is
  // warned about as an unknown type.
  peer_.Answer("log", LivestatusReply{"garbage \"here\n\x01\x02\x03\n"});
  peer_.Answer("comments", LivestatusReply{"h1;s1;Reboot planned;1700000001;admin;1\nh2;s2;cut"});
  auto collector = NewLivestatusCollector(queue_, connector_, "&", FastTimings());
  EXPECT_EQ(Sorted(testing::Drain(queue_, 2000, 2)),
            Sorted({kCommentLine, kDowntimeLines}));
  for (const char* line : {" Warn: Query failed while csv parsing:GET log\\x10",
                           " Warn: garbage \"here\n",
                           " Warn: The notification type is unkown:\\x01\\x02\\x03\n",
                           " Warn: Livestatus answer ended inside a line, dropped: h2;s2;cut\n"}) {
    // Nothing ties the warnings to the records drained above, so they may come later and have to
    // be waited for.
    EXPECT_TRUE(testing::WaitFor([&] { return log_.Contains(line); })) << line << "\n" << log_.Text();
  }
  collector->Stop();
  EXPECT_EQ(queue_.size(), 0u);
}

TEST_P(LivestatusCollectorTest, AStopDuringAHangingQueryEndsThePassAtOnce) {
  AnswerAll();
  // The true keeps the connection open after an empty answer, so this query gets neither a row nor
  // an end.
  peer_.Answer("log", LivestatusReply{"", true});
  auto collector = NewLivestatusCollector(queue_, connector_, "&", FastTimings());
  EXPECT_EQ(Sorted(testing::Drain(queue_, 2000, 2)), Sorted({kCommentLine, kDowntimeLines}));
  // Silence is reported and waited out, not taken for an end.
  ASSERT_TRUE(testing::WaitFor([&] {
    return log_.Contains(" Warn: connectToLivestatus timed out\n") &&
           log_.Contains(" Debug: requestPrintablesFromLivestatus timed out\n");
  }));
  EXPECT_EQ(peer_.open_connections(), 1u);
  auto asked = std::chrono::steady_clock::now();
  collector->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_TRUE(peer_.WaitForClientCloses(1));
  EXPECT_TRUE(log_.Contains(" Debug: LivestatusCollector stoped\n"));
}

TEST_P(LivestatusCollectorTest, AStopWhileTheResultQueueIsFullEndsThePassAtOnce) {
  AnswerAll();
  // Declared before the collector, which refers to it. The one place is taken by the next line, so
  // no record of the pass can enter.
  ResultQueue full(1);
  ASSERT_TRUE(full.push_for(ReadyLine{"x"}, 0ms));
  auto collector = NewLivestatusCollector(full, connector_, "&", FastTimings());
  for (const char* table : {"log", "comments", "downtimes"}) EXPECT_TRUE(peer_.WaitForRequests(table, 1)) << table;
  // The 200 ms are twice the queue_room of FastTimings, long enough for that wait to run out
  // before the stop.
  std::this_thread::sleep_for(200ms);  // the pass is stuck at the full queue; nothing to wait for
  auto asked = std::chrono::steady_clock::now();
  collector->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  // A full queue is waited out, not dropped into.
  EXPECT_FALSE(log_.Contains("Could not write to buffer"));
}

INSTANTIATE_TEST_SUITE_P(UnixAndTcp, LivestatusCollectorTest,
                         ::testing::Values(LivestatusPeer::Kind::kUnix, LivestatusPeer::Kind::kTcp),
                         [](const auto& info) {
                           return info.param == LivestatusPeer::Kind::kUnix ? "file" : "tcp";
                         });

TEST(LivestatusCollector, WithoutAPeerEveryPassLogsEachQueryAndGoesOn) {
  testing::LogCapture log;
  ResultQueue queue(10);
  Timings timings = FastTimings();
  timings.livestatus_pass = 20ms;
  const std::string address = "127.0.0.1:" + std::to_string(testing::FreePort());
  LivestatusConnector tcp(address, "tcp");
  auto collector = NewLivestatusCollector(queue, tcp, "&", timings);
  const std::string line = " Critical: Unable to connect to livestatus" + address + "\n";
  auto count = [&](const std::string& text) {
    std::string logged = log.Text();
    size_t n = 0;
    for (size_t at = logged.find(text); at != std::string::npos; at = logged.find(text, at + 1)) ++n;
    return n;
  };
  // Each pass fails three times, once per query, so six lines mean that a second pass came after
  // the first had failed.
  EXPECT_TRUE(testing::WaitFor([&] { return count(line) >= 6; })) << log.Text();
  collector->Stop();

  // A Unix socket is selected by "file"; "unix" is no known type and is refused before the address
  // is looked at.
  LivestatusConnector unix_type(address, "unix");
  collector = NewLivestatusCollector(queue, unix_type, "&", timings);
  const std::string unknown = " Critical: Connection type is unkown, options are: tcp, file. Input:unix\n";
  EXPECT_TRUE(testing::WaitFor([&] { return count(unknown) >= 6; })) << log.Text();
  // This stop cannot be left to the destructor: unix_type is declared after collector and so is
  // destroyed before it, while a running pass would still use the connector.
  collector->Stop();
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace metrivane
