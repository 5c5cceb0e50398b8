// The mirror's Livestatus client against the scripted remote site (Unix socket and TCP; the
// site shares the Livestatus module's parser and writer and misbehaves on request) and
// against livestatus.so itself, loaded into a core of this process.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <sentrel/logging.h>
#include <site/process.h>
#include <site/temp_dir.h>

#include "livestatus_client.h"
#include "module_in_core.h"
#include "scripted_site.h"
#include "umbravex.h"

// AddressSanitizer's runtime looks this function up by name at startup, so it must stay in the
// binary and stay visible although nothing here calls it. The scripted site shares code with
// livestatus.so, and globals present in both would otherwise be reported as a one-definition
// violation once the module is loaded.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_odr_violation=0";
}

namespace {

using livestatus::Value;
using livestatus::testing::ScriptedSite;
using Fault = ScriptedSite::Fault;

// One query's rows as texts, "|" between fields; or the failure.
struct Answer {
  // The client's own return value, -1 on failure, kept apart from the number of texts so that a
  // test can compare the two.
  int rows;
  std::vector<std::string> text;
};
// Copies all fields out of the answer before freeing it, because the texts live inside the row
// blocks. The first record comes from malloc since free_livestatus_result frees it too.
Answer Query(const std::string& source, const char* query, std::vector<const char*> columns) {
  auto* first = static_cast<result_list*>(malloc(sizeof(result_list)));
  // The bad pointer shows that the client resets the record before anything can fail; if it did
  // not, the loop below would read through 0x1 after a failed query.
  first->set = reinterpret_cast<char**>(0x1);  // cleared by the client
  Answer a;
  a.rows = livestatus_query(first, source.c_str(), query, columns.data(), static_cast<int>(columns.size()));
  // The first record exists even for a failure or an empty answer, so a null set, not a null
  // record, marks "no rows".
  for (result_list* r = first; r && r->set; r = r->next) {
    std::string line;
    for (size_t c = 0; c < columns.size(); c++) line += (c ? "|" : "") + std::string(r->set[c]);
    a.text.push_back(line);
  }
  free_livestatus_result(first, static_cast<int>(columns.size()));
  return a;
}

// The core log, where the client's messages go, in a folder of the test.
template <class Base>
class WithLog : public Base {
 protected:
  site::testing::TempDir dir{"mirror-client"};
  // The path is a heap copy because it is released with free, here and in TearDown.
  void SetUp() override {
    free(log_file);
    log_file = strdup(dir.File("umbravex.log").c_str());
  }
  void TearDown() override {
    // The connection is a global of the client. Left open, it would carry the next test's first
    // query to this test's site.
    close_livestatus_connection();
    close_log_file();
    free(log_file);
    log_file = nullptr;
  }
  std::string log() {
    // Closed before reading so that buffered messages reach the file. ShortHeaderAndShortBody logs
    // again after such a close and expects the new message in the same file.
    close_log_file();
    return site::testing::ReadFile(dir.File("umbravex.log"));
  }
};

// Runs each test over both transports: the parameter is true for TCP and false for a Unix socket.
// The site is a member, so it outlives TearDown, where the client closes its end.
class Client : public WithLog<::testing::TestWithParam<bool>> {
 protected:
  std::unique_ptr<ScriptedSite> site;
  std::string source;
  void SetUp() override {
    WithLog::SetUp();
    site = std::make_unique<ScriptedSite>(GetParam() ? "127.0.0.1:0" : dir.File("live"));
    site->SetTable("hosts", {"name", "parents", "state"},
                   {{Value::Text("web01"), Value::List({}), Value::Int(0)},
                    {Value::Text("db01"), Value::List({"web01", "gw"}), Value::Int(2)}});
    site->SetTable("commands", {"name", "line"}, {});
    ASSERT_TRUE(site->Start());
    // Port 0 lets the system pick a free port, so the TCP address can be put together only after
    // Start.
    source = GetParam() ? "127.0.0.1:" + std::to_string(site->port()) : dir.File("live");
    livestatus_mode = GetParam() ? 2 : 1;
  }
};

TEST_P(Client, RowsAndFieldsOverOneKeptConnection) {
  Answer a = Query(source, "GET hosts", {"name", "parents", "state"});
  EXPECT_EQ(a.rows, 2);
  // An empty list leaves nothing between two separators, hence "web01||0". The two parents stay
  // one text joined by 0x05, which the client does not split.
  EXPECT_EQ(a.text, (std::vector<std::string>{"web01||0", "db01|web01\x05gw|2"}));
  EXPECT_EQ(site->requests().back(),
            "GET hosts\nColumns: name parents state \nResponseHeader: fixed16\nKeepAlive: on\nSeparators: 1 2 5 6");
  a = Query(source, "GET hosts\nFilter: name = db01\n", {"state"});
  EXPECT_EQ(a.text, (std::vector<std::string>{"2"}));
  // An empty answer is 0 rows, and the connection stays.
  EXPECT_EQ(Query(source, "GET commands", {"name", "line"}).rows, 0);
  EXPECT_EQ(site->connections(), 1u);
  // This query brings its own newline, so none is added. A second one would make an empty line,
  // which ends a Livestatus request before its Columns header.
  EXPECT_EQ(site->requests()[1],
            "GET hosts\nFilter: name = db01\nColumns: state \nResponseHeader: fixed16\nKeepAlive: on\nSeparators: 1 2 5 6");
}

TEST_P(Client, TheLastColumnTakesTheRestOfTheRow) {
  // A field that holds the field separator: the row reads "a", "b", "n" and the last of
  // the two columns takes the rest.
  site->SetTable("hosts", {"name", "notes"}, {{Value::Text("a\x02" "b"), Value::Text("n")}});
  EXPECT_EQ(Query(source, "GET hosts", {"name", "notes"}).text, (std::vector<std::string>{"a|b\x02n"}));
  // With one column the first is also the last, so no separator is searched for. The literal is
  // written in two pieces because b is a hex digit and would be taken into the escape.
  EXPECT_EQ(Query(source, "GET hosts", {"name"}).text, (std::vector<std::string>{"a\x02" "b"}));
  EXPECT_EQ(Query(source, "GET hosts", {"name", "notes", "extra"}).rows, -1) << "the site knows no column extra";
}

// After a status other than 200 the client does not read the body. It has to drop the connection,
// or the leftover bytes would be taken for the next answer's header.
TEST_P(Client, AFailedQueryClosesAndTheNextOneReconnects) {
  site->FailNext(Fault::kStatus400);
  EXPECT_EQ(Query(source, "GET hosts", {"name"}).rows, -1);
  EXPECT_EQ(input_socket, -1);
  EXPECT_NE(log().find("query failed: 400\nquery:\n---\nGET hosts\n---\n"), std::string::npos) << log();
  EXPECT_EQ(Query(source, "GET hosts", {"name"}).rows, 2);
  EXPECT_EQ(site->connections(), 2u);
}

TEST_P(Client, ShortHeaderAndShortBody) {
  site->FailNext(Fault::kShortHeader);
  EXPECT_EQ(Query(source, "GET hosts", {"name"}).rows, -1);
  EXPECT_NE(log().find("reading socket failed (8 bytes read): connection closed by the peer\n"), std::string::npos)
      << log();
  EXPECT_NE(log().find("got header: '200     '\n"), std::string::npos);
  site->FailNext(Fault::kShortBody);
  EXPECT_EQ(Query(source, "GET hosts", {"name"}).rows, -1);
  // The full body is "web01" and "db01", each with its end byte: 6 + 5 = 11 bytes, of which 5
  // arrive.
  EXPECT_NE(log().find("reading socket failed (5 bytes read, expected 11): connection closed by the peer\n"),
            std::string::npos)
      << log();
  EXPECT_EQ(Query(source, "GET hosts", {"name"}).rows, 2);
}

// A kept connection that the remote site closed while it was idle is opened again once.
TEST_P(Client, AnIdleConnectionClosedByTheSiteIsReopenedOnce) {
  site->FailNext(Fault::kCloseAfterAnswer);
  EXPECT_EQ(Query(source, "GET hosts", {"name"}).rows, 2);
  // The kept socket is dead by now. The client notices before any byte of the answer came,
  // reconnects and sends the query again, without logging a failure.
  EXPECT_EQ(Query(source, "GET hosts", {"name"}).rows, 2);
  EXPECT_EQ(site->connections(), 2u);
  EXPECT_EQ(log().find("reading socket failed"), std::string::npos) << log();
  // A connection that fails on a fresh open is not retried.
  site->FailNext(Fault::kCloseWithoutAnswer);
  close_livestatus_connection();
  // Closing first makes this a fresh connection, for which zero header bytes count as a failure,
  // not as a stale socket.
  EXPECT_EQ(Query(source, "GET hosts", {"name"}).rows, -1);
  // Two answered queries and the unanswered one; a retry would have made it four.
  EXPECT_EQ(site->requests().size(), 3u);
  EXPECT_NE(log().find("reading socket failed (0 bytes read): connection closed by the peer\n"), std::string::npos)
      << log();
}

// An answer of several megabytes arrives in many reads and is split whole.
TEST_P(Client, ALargeAnswerArrivesWhole) {
  // The body is about 4.1 MB: 20000 rows of 202 bytes plus the names. The client's buffer starts
  // at 1 MiB, doubles to 2 MiB and then takes the full length, so rows lie across both points of
  // growth.
  std::vector<std::vector<Value>> rows;
  std::string output(200, 'x');
  for (int i = 0; i < 20000; i++) rows.push_back({Value::Text("h" + std::to_string(i)), Value::Text(output)});
  site->SetTable("hosts", {"name", "plugin_output"}, rows);
  Answer a = Query(source, "GET hosts", {"name", "plugin_output"});
  ASSERT_EQ(a.rows, 20000);
  ASSERT_EQ(a.text.size(), 20000u);
  EXPECT_EQ(a.text.front(), "h0|" + output);
  EXPECT_EQ(a.text.back(), "h19999|" + output);
}

INSTANTIATE_TEST_SUITE_P(UnixAndTcp, Client, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tcp" : "Unix"; });

// The split of a body into rows and fields, one case per edge.
TEST(SplitAnswer, RowsFieldsAndWhatIsMissing) {
  struct Case {
    std::string body;
    int columns;
    std::vector<std::string> rows;
  } cases[] = {
      {"a\x02" "b\x02" "c\x01" "d\x02" "e\x02" "f\x01", 3, {"a|b|c", "d|e|f"}},
      {"a\x02\x02" "c\x01", 3, {"a||c"}},                       // an empty field in the middle
      {"a\x02" "b\x02\x01", 3, {"a|b|"}},                        // an empty last field
      {"a\x01", 3, {"a||"}},                                     // fewer fields than columns
      {"a\x02" "b\x01", 1, {"a\x02" "b"}},                       // the last column takes the rest
      {"a\x02" "b", 2, {"a|b"}},                                 // a last row without its end
      {"a\x01\x01" "b\x01", 1, {"a"}},                           // an empty row ends the body
      {"l1\x05l2\x02p\x06q\x01", 2, {"l1\x05l2|p\x06q"}},       // list bytes stay
      {"", 2, {}},
  };
  for (const Case& c : cases) {
    // Zeroed memory is needed here: split_answer, unlike livestatus_query, leaves the record
    // untouched for an empty body, and the loop and the free below both read set.
    auto* first = static_cast<result_list*>(calloc(1, sizeof(result_list)));
    int n = split_answer(c.body, first, c.columns);
    std::vector<std::string> got;
    for (result_list* r = first; r && r->set; r = r->next) {
      std::string line;
      // Missing fields are empty texts, never null. For "a" with three columns the next field
      // would start at 2, past the length 1, so columns two and three point at the row's final
      // NUL.
      for (int i = 0; i < c.columns; i++) line += (i ? "|" : "") + std::string(r->set[i]);
      got.push_back(line);
    }
    free_livestatus_result(first, c.columns);
    EXPECT_EQ(n, static_cast<int>(c.rows.size())) << c.body;
    EXPECT_EQ(got, c.rows) << c.body;
  }
}

using Unreachable = WithLog<::testing::Test>;

// A failed open leaves input_socket at -1, so the second query tries the path afresh and logs its
// own message; the search from first + 1 looks for that second one.
TEST_F(Unreachable, AMissingUnixSocketFailsEachQueryWithoutEndingTheProcess) {
  livestatus_mode = 1;
  std::string path = dir.File("nosuch");
  EXPECT_EQ(Query(path, "GET hosts", {"name"}).rows, -1);
  EXPECT_EQ(Query(path, "GET hosts", {"name"}).rows, -1);
  std::string expected = "no unix socket " + path + " existing\n";
  std::string got = log();
  size_t first = got.find(expected);
  ASSERT_NE(first, std::string::npos) << got;
  EXPECT_NE(got.find(expected, first + 1), std::string::npos);
}

TEST_F(Unreachable, AHostThatDoesNotResolveIsOneMoreUnreachableRemote) {
  livestatus_mode = 2;
  // The top-level domain .invalid is reserved and never resolves, so the query fails at the lookup
  // and the port is not used.
  EXPECT_EQ(Query("nosuch.invalid:6557", "GET hosts", {"name"}).rows, -1);
  EXPECT_NE(log().find("host nosuch.invalid not found: "), std::string::npos) << log();
  int port = site::testing::FreePort();
  EXPECT_EQ(Query("127.0.0.1:" + std::to_string(port), "GET hosts", {"name"}).rows, -1);
  EXPECT_NE(log().find("connecting to 127.0.0.1:" + std::to_string(port) + " failed: Connection refused\n"),
            std::string::npos)
      << log();
}

TEST(ClientModes, AnHttpInputHasNoClient) {
  // The exit happens in the death test's child process, so neither it nor the changed
  // livestatus_mode reaches the other tests.
  EXPECT_EXIT(
      {
        livestatus_mode = 3;
        Query("http://remote/", "GET hosts", {"name"});
      },
      ::testing::ExitedWithCode(1), "");
}

// The mirror's requests answered by the module it loads, in a core of this process.
class AgainstTheModule : public livestatus_testing::LivestatusInCore {};

TEST_F(AgainstTheModule, TheMirrorsQueriesAreAnswered) {
  livestatus_mode = 1;
  Answer status, hosts, one, downtimes, comments, groups;
  // Only gathers the answers; they are checked after the loop has ended.
  WhileTheLoopRuns([&] {
    status = Query(socket_path(), "GET status", {"program_version", "interval_length", "requests"});
    hosts = Query(socket_path(), "GET hosts", {"name", "address", "check_command", "max_check_attempts", "state"});
    one = Query(socket_path(), "GET services\nFilter: host_name = db01\nFilter: description = MySQL\nAnd: 2\n",
                {"host_name", "description", "check_interval", "downtimes"});
    downtimes = Query(socket_path(), "GET downtimes", {"id", "host_name", "service_description", "author", "comment",
                                                       "entry_time", "start_time", "end_time", "triggered_by", "type",
                                                       "duration", "fixed"});
    comments = Query(socket_path(), "GET comments", {"id", "host_name", "service_description", "entry_type",
                                                     "persistent", "source"});
    groups = Query(socket_path(), "GET contacts", {"name", "custom_variable_names"});
    // This fixture does not derive from WithLog, so no TearDown of that class closes the kept
    // connection.
    close_livestatus_connection();
  });
  ASSERT_EQ(status.rows, 1);
  // The first 16 characters cover the version and the interval length; the request counter after
  // them is left out of the comparison.
  EXPECT_EQ(status.text[0].substr(0, 16), "1.0.3-source|60|");
  EXPECT_EQ(hosts.text, (std::vector<std::string>{"db01|db01|ok|3|1", "web01|web01|ok|3|0"}));
  EXPECT_EQ(one.text, (std::vector<std::string>{"db01|MySQL|10|2"}));
  // A host downtime has an empty service description. The durations match the windows: 1800003700
  // - 1800000100 = 3600 and 1800000800 - 1800000200 = 600.
  EXPECT_EQ(downtimes.text, (std::vector<std::string>{
                                "1|web01||admin|patching|1800000000|1800000100|1800003700|0|2|3600|1",
                                "2|db01|MySQL|oncall|backup|1800000000|1800000200|1800000800|0|1|600|1"}));
  EXPECT_EQ(comments.text, (std::vector<std::string>{"1|web01||1|1|1", "2|db01|MySQL|4|0|1"}));
  EXPECT_EQ(groups.text, (std::vector<std::string>{"admin|", "oncall|"}));
}

}  // namespace
