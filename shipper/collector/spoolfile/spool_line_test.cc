// Spool lines to records: kinds, header fields, the command name and the scheme message.
#include "collector/spoolfile/spool_line.h"

#include <gtest/gtest.h>

#include "testsupport/log_capture.h"

namespace metrivane {
namespace {

// Single lines are parsed and the resulting records compared as text. Render splits a line with
// the same separators as the spool-file worker, runs it through a fresh parser with "&" between
// the name parts, and returns each record's String(). Without a downtime cache the parser gets a
// null pointer, and the records then carry no downtime tag. The command-name test calls the parser
// directly, and the last test reads the log as well as the records.
std::vector<std::string> Render(const std::string& line, DowntimeCache* downtime = nullptr) {
  SpoolLineParser parser("&", downtime);
  EXPECT_EQ(parser.error(), "");
  std::vector<std::string> lines;
  for (const PerformanceData& r : parser.performanceDataIterator(StringToMap(line, "\t", "::"))) {
    lines.push_back(r.String());
  }
  return lines;
}

// Answers yes to every question and keeps the latest one joined by "|", so a test can see exactly
// which names and time were asked about.
struct InDowntime : DowntimeCache {
  std::string asked;
  bool IsServiceInDowntime(const std::string& host, const std::string& service,
                           const std::string& timet) override {
    asked = host + "|" + service + "|" + timet;
    return true;
  }
};

// The thresholds are positional: "0.05ms;100;500;0;" gives value, warn, crit and min. An empty
// position gives no record, so "0%;20;60;;" ends after crit.
TEST(SpoolLine, ServiceAndHostLines) {
  EXPECT_EQ(Render("DATATYPE::SERVICEPERFDATA\tTIMET::1700000000\tHOSTNAME::web 01\t"
                   "SERVICEDESC::PING, v4\tSERVICEPERFDATA::rta=0.05ms;100;500;0; pl=0%;20;60;;\t"
                   "SERVICECHECKCOMMAND::check_ping!100.0,20%!500.0,60%\tSERVICESTATE::OK\n"),
            (std::vector<std::string>{
                "web\\ 01&PING\\,\\ v4&check_ping&rta&value,unit=ms value=0.05 1700000000000",
                "web\\ 01&PING\\,\\ v4&check_ping&rta&warn,unit=ms,fill=none,type=normal "
                "value=100.0 1700000000000",
                "web\\ 01&PING\\,\\ v4&check_ping&rta&crit,unit=ms,fill=none,type=normal "
                "value=500.0 1700000000000",
                "web\\ 01&PING\\,\\ v4&check_ping&rta&min,unit=ms,fill=none,type=normal "
                "value=0.0 1700000000000",
                "web\\ 01&PING\\,\\ v4&check_ping&pl&value,unit=% value=0.0 1700000000000",
                "web\\ 01&PING\\,\\ v4&check_ping&pl&warn,unit=%,fill=none,type=normal "
                "value=20.0 1700000000000",
                "web\\ 01&PING\\,\\ v4&check_ping&pl&crit,unit=%,fill=none,type=normal "
                "value=60.0 1700000000000",
            }));
  // A host line has an empty service part; a later field of the same key wins.
  EXPECT_EQ(Render("DATATYPE::HOSTPERFDATA\tTIMET::1\tTIMET::1700000001\tHOSTNAME::h\t"
                   "SERVICEDESC::ignored\tHOSTPERFDATA::time=3s\tHOSTCHECKCOMMAND::check-host-alive"),
            (std::vector<std::string>{"h&&check-host-alive&time&value,unit=s value=3.0 "
                                      "1700000001000"}));
}

TEST(SpoolLine, DowntimeIsAskedWithTheNamesAsRead) {
  InDowntime downtime;
  std::vector<std::string> lines =
      Render("DATATYPE::SERVICEPERFDATA\tTIMET::1700000000\tHOSTNAME::web 01\tSERVICEDESC::a b\t"
             "SERVICEPERFDATA::x=1\tSERVICECHECKCOMMAND::c",
             &downtime);
  EXPECT_EQ(downtime.asked, "web 01|a b|1700000000");
  EXPECT_EQ(lines, (std::vector<std::string>{"web\\ 01&a\\ b&c&x&value,downtime=1 value=1.0 "
                                             "1700000000000"}));
}

TEST(SpoolLine, CommandName) {
  SpoolLineParser parser("&", nullptr);
  // The pattern allows one whitespace character after the closing bracket. One blank or one line
  // feed therefore still gives "alt", but two blanks fall back to the check command, as do
  // brackets at the start of the text.
  struct {
    const char* perfdata;
    const char* command;
    const char* name;
  } cases[] = {
      {"a=1", "check_ping!100!200", "check_ping"},
      {"a=1", "check_users", "check_users"},
      {"a=1 [alt!x]", "cmd", "alt"},
      {"a=1 [alt] ", "cmd", "alt"},
      {"a=1 [alt]\n", "cmd", "alt"},
      {"a=1 [alt]  ", "cmd", "cmd"},
      {"a=1 [one] [two]", "cmd", "two"},
      {"[x] a=1", "cmd", "cmd"},
      {"a=1 [my cmd,x]", "cmd", "my\\ cmd\\,x"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parser.searchAltCommand(c.perfdata, c.command), c.name) << c.perfdata;
  }
  EXPECT_EQ(splitCommandInput("a!b!c"), "a");
  EXPECT_EQ(splitCommandInput("abc"), "abc");
}

TEST(SpoolLine, LinesOfAnotherKindYieldNothing) {
  testing::LogCapture log;
  // HOSTPERFDATA alone does not make a host line; DATATYPE decides, and the next case shows that
  // its value is compared with case.
  EXPECT_TRUE(Render("HOSTNAME::h\tTIMET::1\tHOSTPERFDATA::a=1").empty());
  EXPECT_TRUE(Render("DATATYPE::hostperfdata\tHOSTPERFDATA::a=1").empty());
  EXPECT_TRUE(Render("\n").empty());
  EXPECT_TRUE(Render("").empty());
  EXPECT_TRUE(Render("DATATYPE::X").empty());
  std::string text = log.Text();
  // "scheme" and "map[" run together because the log message has no blank between its parts. The
  // table prints in key order, so TIMET comes last although the line has it second.
  EXPECT_NE(text.find("Info: Line does not match the schememap[HOSTNAME:h HOSTPERFDATA:a=1 "
                      "TIMET:1]\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Info: Line does not match the schememap[DATATYPE:hostperfdata "
                      "HOSTPERFDATA:a=1]\n"),
            std::string::npos);
  size_t count = 0;
  for (size_t at = text.find("does not match"); at != std::string::npos;
       at = text.find("does not match", at + 1)) {
    ++count;
  }
  // Five lines were refused, but only the first two have more than one field, so only those are
  // logged.
  EXPECT_EQ(count, 2u);
}

}  // namespace
}  // namespace metrivane
