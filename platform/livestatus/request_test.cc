// The protocol library without sockets: requests parsed, run against a small table, and
// written in each output format.
#include <gtest/gtest.h>

#include "answer.h"
#include "module_args.h"
#include "request.h"
#include "table.h"

namespace livestatus {
namespace {

// The column getters receive a row as const void* and cast it back to this type, so the table's
// row source must hand out pointers to Row and nothing else.
struct Row {
  std::string name;
  int64_t state;
  double latency;
  std::vector<std::string> parents;
};

class Hosts : public ::testing::Test {
 protected:
  // Answers list rows in this order. The values differ on purpose of the cases below: web01 has no
  // parents, which the emptiness filters need, and db02 has latency 0, which is written as "0".
  std::vector<Row> rows = {
      {"web01", 0, 0.25, {}},
      {"db01", 2, 1.5, {"web01"}},
      {"db02", 1, 0, {"web01", "db01"}},
  };
  Table table;
  void SetUp() override {
    table.name = "hosts";
    table.columns = {
        {"name", [](const void* r) { return Value::Text(static_cast<const Row*>(r)->name); }},
        {"state", [](const void* r) { return Value::Int(static_cast<const Row*>(r)->state); }},
        {"latency", [](const void* r) { return Value::Double(static_cast<const Row*>(r)->latency); }},
        {"parents", [](const void* r) { return Value::List(static_cast<const Row*>(r)->parents); }},
    };
    // The source walks the fixture's own vector through this, so a test may change rows after
    // SetUp and the next query sees it. It stops as soon as the visitor returns false, which
    // Execute does once the limit is reached.
    table.rows = [this](const std::function<bool(const void*)>& visit) {
      for (const Row& r : rows)
        if (!visit(&r)) return;
    };
  }
  // A request that failed to parse can be passed on as it is, because Execute returns the parse
  // error before it touches the table.
  Response Run(const std::string& text) { return Execute(ParseRequest(text), table); }
  // Naming a column turns the header row off, so the body is just the passing names, one per line
  // in row order.
  std::string Names(const std::string& filters) {
    Response r = Run("GET hosts\nColumns: name\n" + filters);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }
};

TEST_F(Hosts, TheMirrorsRequestForm) {
  Request r = ParseRequest(
      "GET hosts\nFilter: host_name = db01\nColumns: name state \n"
      "ResponseHeader: fixed16\nKeepAlive: on\nSeparators: 1 2 5 6\n");
  ASSERT_TRUE(r.ok()) << r.error_message;
  EXPECT_EQ(r.columns, (std::vector<std::string>{"name", "state"}));
  EXPECT_EQ(r.header, HeaderMode::kFixed16);
  EXPECT_TRUE(r.keep_alive);
  // The length is given because the four separators are raw bytes, not a zero-terminated string.
  EXPECT_EQ(std::string(r.separators, 4), "\x01\x02\x05\x06");
  EXPECT_FALSE(r.headers_wanted());
  // The filter uses host_name, which the fixture's table lacks. A copy gets it as a second name
  // for the first column, so the shared table stays unchanged for the comparison.
  Table t = table;
  t.columns.push_back({"host_name", table.columns[0].get});
  Response answer = Execute(r, t);
  // The body is db01, byte 2, the digit 2 and byte 1, so 4 + 1 + 1 + 1 = 7 bytes. The literal is
  // split after \x02 because a following digit would be read as part of the hex escape.
  EXPECT_EQ(Serialize(r, answer), "200           7\ndb01\x02" "2\x01");
}

// Filters left uncombined must all hold, so name = db01 with state = 0 gives nothing. Or: 2
// replaces the last two filters by one: state = 2 and latency >= 1.5 both pick db01, and the
// second Or: 2 joins that result with name = web01, giving web01 and db01. On the parents list, >=
// asks for a member and < for its absence, so "< db01" keeps web01, whose list is empty.
TEST_F(Hosts, Filters) {
  struct Case {
    const char* filters;
    const char* names;
  } cases[] = {
      {"", "web01\ndb01\ndb02\n"},
      {"Filter: name = db01\n", "db01\n"},
      {"Filter: name != db01\n", "web01\ndb02\n"},
      {"Filter: state >= 1\n", "db01\ndb02\n"},
      {"Filter: state > 1\n", "db01\n"},
      {"Filter: latency < 1\n", "web01\ndb02\n"},
      {"Filter: name ~ ^db\n", "db01\ndb02\n"},
      {"Filter: name ~~ ^DB0[2]\n", "db02\n"},
      {"Filter: name !~ ^db\n", "web01\n"},
      {"Filter: name =~ WEB01\n", "web01\n"},
      {"Filter: parents >= web01\n", "db01\ndb02\n"},
      {"Filter: parents < db01\n", "web01\ndb01\n"},
      {"Filter: parents =\n", "web01\n"},
      {"Filter: parents !=\n", "db01\ndb02\n"},
      // The mirror's changed-set form: is_executing or recent, or'ed with named objects.
      {"Filter: state = 2\nFilter: latency >= 1.5\nOr: 2\nFilter: name = web01\nOr: 2\n", "web01\ndb01\n"},
      {"Filter: name = db01\nFilter: state = 2\nAnd: 2\n", "db01\n"},
      {"Filter: name = db01\nFilter: state = 0\n", ""},
      // The shipper's log form: a negated upper bound.
      {"Filter: state < 1\nNegate:\n", "db01\ndb02\n"},
      {"Limit: 2\n", "web01\ndb01\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.filters), c.names) << c.filters;
}

// The unknown column and the bad expressions are found by Execute, the other errors while parsing.
// In the nested bounds the product reaches 100 * 100 = 10000, which is still allowed, and the
// third bound takes it past the limit.
TEST_F(Hosts, Errors) {
  struct Case {
    const char* text;
    int status;
    const char* message;
  } cases[] = {
      {"GET hosts\nColumns: nosuch\n", 400, "Table 'hosts' has no column 'nosuch'"},
      {"GET hosts\nFilter: nosuch = 1\n", 400, "Table 'hosts' has no column 'nosuch'"},
      {"GET hosts\nFilter: name ~ (\n", 400, "invalid regular expression '('"},
      // Expressions whose compiled form would take gigabytes of the core's memory.
      {"GET hosts\nFilter: name ~ =+++++++++++++++++++++++++++++++++++++++\n", 400,
       "invalid regular expression '=+++++++++++++++++++++++++++++++++++++++'"},
      {"GET hosts\nFilter: name ~ ((a{100}){100}){100}\n", 400,
       "invalid regular expression '((a{100}){100}){100}'"},
      {"GET hosts\nOr: 2\n", 400, "Or: 2 with only 0 filters"},
      {"GET hosts\nNegate:\n", 400, "Negate: with no filter to negate"},
      {"GET hosts\nFilter: name\n", 400, "Invalid filter 'name'"},
      {"GET hosts\nSeparators: 1 2 3\n", 400, "Separators: needs four byte values"},
      {"GET hosts\nOutputFormat: xml\n", 400, "Unsupported OutputFormat 'xml'"},
      {"GET hosts\nStats: state = 0\n", 400, "Undefined request header 'Stats'"},
      {"GET hosts\nno colon\n", 400, "Invalid header line 'no colon'"},
      {"PUT hosts\n", 400, "Invalid request method"},
      {"GET \n", 400, "GET without a table"},
  };
  for (const Case& c : cases) {
    Response r = Run(c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.body, c.message) << c.text;
  }
}

// Parsing goes on after the bad filter line, so the header mode and KeepAlive that follow it still
// apply and the client can read the error in the framing it expects. The length 21 is the 20
// characters of the message plus a newline.
TEST_F(Hosts, AnErrorKeepsTheHeaderModeAskedFor) {
  Request r = ParseRequest("GET hosts\nFilter: bad\nResponseHeader: fixed16\nKeepAlive: on\n");
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.keep_alive);
  EXPECT_EQ(Serialize(r, Execute(r, table)), "400          21\nInvalid filter 'bad'\n");
}

TEST_F(Hosts, OutputFormats) {
  // The name holds the default field separator and quotes. Without an OutputFormat it is written
  // untouched, csv wraps it and doubles the quotes, and json escapes them. The limit of 0 among
  // the cases means no rows at all, not "no limit".
  rows[0].name = "we;b \"01\"";
  struct Case {
    const char* headers;
    const char* body;
  } cases[] = {
      {"", "we;b \"01\";0;0.25;\ndb01;2;1.5;web01\ndb02;1;0;web01,db01\n"},
      {"OutputFormat: csv\n", "\"we;b \"\"01\"\"\";0;0.25;\ndb01;2;1.5;web01\ndb02;1;0;web01,db01\n"},
      {"OutputFormat: json\n",
       "[[\"we;b \\\"01\\\"\",0,0.25,[]],\n[\"db01\",2,1.5,[\"web01\"]],\n[\"db02\",1,0,[\"web01\",\"db01\"]]]\n"},
      {"OutputFormat: json\nLimit: 0\n", "[]\n"},
  };
  for (const Case& c : cases) {
    Response r = Run(std::string("GET hosts\nColumns: name state latency parents\n") + c.headers);
    EXPECT_EQ(r.body, c.body) << c.headers;
  }
}

TEST_F(Hosts, WithoutColumnsEveryColumnComesWithAHeaderRow) {
  Response r = Run("GET hosts\nOutputFormat: json\nFilter: name = db02\n");
  EXPECT_EQ(r.body, "[[\"name\",\"state\",\"latency\",\"parents\"],\n[\"db02\",1,0,[\"web01\",\"db01\"]]]\n");
  // Naming columns drops the header row unless ColumnHeaders asks for it, so this is the opposite
  // case to the one above.
  r = Run("GET hosts\nColumns: name\nColumnHeaders: on\nFilter: name = db02\n");
  EXPECT_EQ(r.body, "name\ndb02\n");
}

TEST(Answer, PairsAndJsonEscapes) {
  // Byte 1 ends a row, 2 parts the fields, 5 parts the members of a list and 6 the two halves of a
  // pair.
  Request r = ParseRequest("GET x\nSeparators: 1 2 5 6\n");
  AnswerWriter w(r);
  w.Row({Value::Pairs({{"h1", "s1"}, {"h2", "s2"}}), Value::Text("a")});
  EXPECT_EQ(w.Finish(), "h1\x06s1\x05h2\x06s2\x02" "a\x01");
  Request j = ParseRequest("GET x\nOutputFormat: json\n");
  AnswerWriter wj(j);
  wj.Row({Value::Pairs({{"h1", "s1"}}), Value::Text("tab\there\x01\\")});
  EXPECT_EQ(wj.Finish(), "[[[[\"h1\",\"s1\"]],\"tab\\there\\u0001\\\\\"]]\n");
  EXPECT_EQ(Fixed16Header(404, 0), "404           0\n");
  // Doubles are written without needless digits: no ".0" on a whole number, and 0.1 rather than
  // its long binary expansion.
  EXPECT_EQ(FormatDouble(5.0), "5");
  EXPECT_EQ(FormatDouble(0.1), "0.1");
}

TEST(ModuleArgs, TheMirrorsLineAndItsErrors) {
  ModuleArgs a;
  std::string error;
  // The argument without "=" is the socket path; the others are name=value settings.
  ASSERT_TRUE(ParseModuleArgs("num_client_threads=20 debug=0 /tmp/out/live", &a, &error)) << error;
  EXPECT_EQ(a.client_threads, 20);
  EXPECT_FALSE(a.debug);
  EXPECT_EQ(a.socket, "/tmp/out/live");
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"num_client_threads=0 /s", "num_client_threads must be a number from 1 to 1000, not '0'"},
      {"debug=x /s", "debug must be a number, not 'x'"},
      {"colour=red /s", "unknown argument 'colour=red'"},
      {"/a /b", "more than one socket given: '/a' and '/b'"},
      {"debug=1", "no socket given (arguments: num_client_threads=N debug=N <socket>)"},
  };
  // The same ModuleArgs and error string serve all the cases, so each failing call must set its
  // own message for the comparison to hold.
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseModuleArgs(c.text, &a, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace livestatus
