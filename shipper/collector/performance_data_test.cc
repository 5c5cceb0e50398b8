#include "collector/performance_data.h"

#include <gtest/gtest.h>

#include "logging/log_capture.h"

namespace metrivane {
namespace {

// The service goes in twice: escaped in service, which ends up in the measurement name, and as
// given in rawService, which is what the downtime cache is asked about. Both time fields name the
// same instant, time in milliseconds and timet in seconds.
PerformanceHeader Header(std::string service = "s", std::string sep = "&") {
  PerformanceHeader h;
  h.hostname = "h";
  h.service = SanitizeInfluxInput(service);
  h.command = "c";
  h.time = "1700000000000";
  h.rawHost = "h";
  h.rawService = service;
  h.timet = "1700000000";
  h.fieldseperator = sep;
  return h;
}

// Uses a fresh parser for each call, so no state passes from one case to the next. With the
// default null downtime no record gets a downtime tag. The check on error() marks the test as
// failed but lets it run on.
std::vector<std::string> Lines(std::string_view perfdata, const PerformanceHeader& header,
                               DowntimeCache* downtime = nullptr) {
  PerformanceDataParser parser;
  EXPECT_EQ(parser.error(), "");
  std::vector<std::string> lines;
  for (const PerformanceData& r : parser.ProduceAll(perfdata, header, downtime)) lines.push_back(r.String());
  return lines;
}

// The name also becomes the GoogleTest case name through the lambda at the end of the
// instantiation, so it must be unique and hold only letters, digits and underscores.
struct RenderCase {
  const char* name;
  const char* perfdata;
  std::vector<std::string> lines;
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, LinesMatchByteForByte) {
  EXPECT_EQ(Lines(GetParam().perfdata, Header()), GetParam().lines);
}

// Tail of the expected lines: the blank that line protocol needs before the timestamp, then the
// digits Header() puts into time. The two must change together.
const std::string T = " 1700000000000";

// A single number gives one record, a range gives two: "10:20" becomes type=min 10.0 and type=max
// 20.0 with fill=outer, and a leading "@" turns the fill into inner. The unit is written ahead of
// fill and type. Empty fields, as after a trailing semicolon, give no record. After a range, fill
// stays for the following min but type does not, hence "min,fill=outer" in procs_with_range.
// Integers gain ".0", while decimals keep the digits they came with.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderTest,
    ::testing::Values(
        RenderCase{"single_thresholds", "load=5;10;20",
                   {"h&s&c&load&value value=5.0" + T, "h&s&c&load&warn,fill=none,type=normal value=10.0" + T,
                    "h&s&c&load&crit,fill=none,type=normal value=20.0" + T}},
        RenderCase{"outer_and_inner_ranges", "rta=1ms;10:20;@5:8",
                   {"h&s&c&rta&value,unit=ms value=1.0" + T,
                    "h&s&c&rta&warn,unit=ms,fill=outer,type=min value=10.0" + T,
                    "h&s&c&rta&warn,unit=ms,fill=outer,type=max value=20.0" + T,
                    "h&s&c&rta&crit,unit=ms,fill=inner,type=min value=5.0" + T,
                    "h&s&c&rta&crit,unit=ms,fill=inner,type=max value=8.0" + T}},
        RenderCase{"tilde_colon_one_number", "t=1;~:10",
                   {"h&s&c&t&value value=1.0" + T, "h&s&c&t&warn,fill=none,type=normal value=10.0" + T}},
        // The value "U" has no record; the thresholds still have theirs.
        RenderCase{"unknown_value", "x=U;1;2",
                   {"h&s&c&x&warn,fill=none,type=normal value=1.0" + T,
                    "h&s&c&x&crit,fill=none,type=normal value=2.0" + T}},
        RenderCase{"decimal_stays", "x=3.5", {"h&s&c&x&value value=3.5" + T}},
        RenderCase{"integer_gets_a_fraction", "x=3", {"h&s&c&x&value value=3.0" + T}},
        RenderCase{"same_range_inner_and_outer", "a=1;10:20;@10:20",
                   {"h&s&c&a&value value=1.0" + T, "h&s&c&a&warn,fill=outer,type=min value=10.0" + T,
                    "h&s&c&a&warn,fill=outer,type=max value=20.0" + T,
                    "h&s&c&a&crit,fill=inner,type=min value=10.0" + T,
                    "h&s&c&a&crit,fill=inner,type=max value=20.0" + T}},
        // A range leaves "fill" in the label's tag set; a later single threshold overwrites it.
        RenderCase{"tags_carried_within_the_label", "a=1;@1:2;3;0;9 b=4;;;5",
                   {"h&s&c&a&value value=1.0" + T, "h&s&c&a&warn,fill=inner,type=min value=1.0" + T,
                    "h&s&c&a&warn,fill=inner,type=max value=2.0" + T,
                    "h&s&c&a&crit,fill=none,type=normal value=3.0" + T,
                    "h&s&c&a&min,fill=none,type=normal value=0.0" + T,
                    "h&s&c&a&max,fill=none,type=normal value=9.0" + T, "h&s&c&b&value value=4.0" + T,
                    "h&s&c&b&min value=5.0" + T}},
        RenderCase{"quoted_label_with_blank", "'my disk'=5%;80;90",
                   {"h&s&c&'my\\ disk'&value,unit=% value=5.0" + T,
                    "h&s&c&'my\\ disk'&warn,unit=%,fill=none,type=normal value=80.0" + T,
                    "h&s&c&'my\\ disk'&crit,unit=%,fill=none,type=normal value=90.0" + T}},
        RenderCase{"no_match", "no performance data here", {}},
        // Texts as real plugins print them.
        RenderCase{"ping", "rta=0.045000ms;100.000000;500.000000;0.000000 pl=0%;20;60;0",
                   {"h&s&c&rta&value,unit=ms value=0.045000" + T,
                    "h&s&c&rta&warn,unit=ms,fill=none,type=normal value=100.000000" + T,
                    "h&s&c&rta&crit,unit=ms,fill=none,type=normal value=500.000000" + T,
                    "h&s&c&rta&min,unit=ms,fill=none,type=normal value=0.000000" + T,
                    "h&s&c&pl&value,unit=% value=0.0" + T,
                    "h&s&c&pl&warn,unit=%,fill=none,type=normal value=20.0" + T,
                    "h&s&c&pl&crit,unit=%,fill=none,type=normal value=60.0" + T,
                    "h&s&c&pl&min,unit=%,fill=none,type=normal value=0.0" + T}},
        RenderCase{"disk", "/=2643MB;3759;4229;0;4699",
                   {"h&s&c&/&value,unit=MB value=2643.0" + T,
                    "h&s&c&/&warn,unit=MB,fill=none,type=normal value=3759.0" + T,
                    "h&s&c&/&crit,unit=MB,fill=none,type=normal value=4229.0" + T,
                    "h&s&c&/&min,unit=MB,fill=none,type=normal value=0.0" + T,
                    "h&s&c&/&max,unit=MB,fill=none,type=normal value=4699.0" + T}},
        RenderCase{"load_with_trailing_semicolons", "load1=0.150;5.000;10.000;0; load5=0.090;4.000;6.000;0; ",
                   {"h&s&c&load1&value value=0.150" + T,
                    "h&s&c&load1&warn,fill=none,type=normal value=5.000" + T,
                    "h&s&c&load1&crit,fill=none,type=normal value=10.000" + T,
                    "h&s&c&load1&min,fill=none,type=normal value=0.0" + T,
                    "h&s&c&load5&value value=0.090" + T,
                    "h&s&c&load5&warn,fill=none,type=normal value=4.000" + T,
                    "h&s&c&load5&crit,fill=none,type=normal value=6.000" + T,
                    "h&s&c&load5&min,fill=none,type=normal value=0.0" + T}},
        RenderCase{"procs_with_range", "procs=120;1:250;1:300;0;",
                   {"h&s&c&procs&value value=120.0" + T,
                    "h&s&c&procs&warn,fill=outer,type=min value=1.0" + T,
                    "h&s&c&procs&warn,fill=outer,type=max value=250.0" + T,
                    "h&s&c&procs&crit,fill=outer,type=min value=1.0" + T,
                    "h&s&c&procs&crit,fill=outer,type=max value=300.0" + T,
                    "h&s&c&procs&min,fill=outer value=0.0" + T}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PerformanceDataTest, MeasurementPartsFollowTheHeader) {
  // A host line leaves the service part empty; an empty separator joins the parts directly;
  // a blank in the service description is escaped.
  PerformanceHeader host = Header("");
  // The empty service still keeps its separator, giving "h&&c", so the later parts stay at the
  // same position as in a service line.
  EXPECT_EQ(Lines("x=1", host), (std::vector<std::string>{"h&&c&x&value value=1.0" + T}));
  EXPECT_EQ(Lines("x=1", Header("s", "")), (std::vector<std::string>{"hscxvalue value=1.0" + T}));
  EXPECT_EQ(Lines("x=1", Header("Disk Usage")), (std::vector<std::string>{"h&Disk\\ Usage&c&x&value value=1.0" + T}));
}

// Gives the same answer to every question and keeps the arguments joined by "|", so a test can see
// which spelling of the service and which time reached the cache.
class FakeDowntime : public DowntimeCache {
 public:
  bool IsServiceInDowntime(const std::string& host, const std::string& service, const std::string& timet) override {
    asked.push_back(host + "|" + service + "|" + timet);
    return answer;
  }
  bool answer = true;
  std::vector<std::string> asked;
};

TEST(PerformanceDataTest, DowntimeMarksTheValueAndTheRestOfItsLabel) {
  FakeDowntime downtime;
  PerformanceHeader header = Header("Disk Usage");
  // Label b has the value "U" and so no value record, yet its warn record must still carry
  // downtime=1: the mark belongs to the label and does not depend on a value being written.
  auto lines = Lines("a=1;2 b=U;3", header, &downtime);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "h&Disk\\ Usage&c&a&value,downtime=1 value=1.0" + T,
                       "h&Disk\\ Usage&c&a&warn,downtime=1,fill=none,type=normal value=2.0" + T,
                       "h&Disk\\ Usage&c&b&warn,downtime=1,fill=none,type=normal value=3.0" + T,
                   }));
  // One question per label, with the description as read, not escaped.
  EXPECT_EQ(downtime.asked, (std::vector<std::string>{"h|Disk Usage|1700000000", "h|Disk Usage|1700000000"}));
}

// Answers from a script, one per question.
class ScriptedDowntime : public DowntimeCache {
 public:
  explicit ScriptedDowntime(std::vector<bool> answers) : answers_(std::move(answers)) {}
  bool IsServiceInDowntime(const std::string&, const std::string&, const std::string&) override {
    // The bounds check comes first, so a question past the end of the script is answered with
    // false and leaves the count as it is.
    return asked_ < answers_.size() && answers_[asked_++];
  }
  size_t asked() const { return asked_; }

 private:
  std::vector<bool> answers_;
  size_t asked_ = 0;
};

TEST(PerformanceDataTest, EachLabelAsksTheCacheAgainAndStartsWithoutTags) {
  // The false in the middle is the point: if the tags of a lived on, the records of b would show
  // downtime=1 as well. The third answer shows that the mark can come back.
  ScriptedDowntime downtime({true, false, true});
  auto lines = Lines("a=1;2 b=3;4 c=5", Header(), &downtime);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "h&s&c&a&value,downtime=1 value=1.0" + T,
                       "h&s&c&a&warn,downtime=1,fill=none,type=normal value=2.0" + T,
                       "h&s&c&b&value value=3.0" + T,
                       "h&s&c&b&warn,fill=none,type=normal value=4.0" + T,
                       "h&s&c&c&value,downtime=1 value=5.0" + T,
                   }));
  EXPECT_EQ(downtime.asked(), 3u);
}

TEST(PerformanceDataTest, RecordsOwnTheirTagsAndCarryTheHeader) {
  PerformanceDataParser parser;
  auto records = parser.ProduceAll("r=1;10:20;30", Header());
  // Four records are value, warn min, warn max and crit. The assertion stops the test here on
  // another count, because the lines below index up to 3.
  ASSERT_EQ(records.size(), 4u);
  // The parser changes fill and type as it moves along the label. If records shared one map, this
  // early one would show the last state, fill=none and type=normal, in place of outer and min.
  EXPECT_EQ(records[1].tags, (StringMap{{"fill", "outer"}, {"type", "min"}}));
  EXPECT_EQ(records[2].tags, (StringMap{{"fill", "outer"}, {"type", "max"}}));
  EXPECT_EQ(records[3].tags, (StringMap{{"fill", "none"}, {"type", "normal"}}));
  EXPECT_EQ(records[0].tags, StringMap{});
  EXPECT_EQ(records[3].performanceType, "crit");
  EXPECT_EQ(records[3].time, "1700000000000");
  EXPECT_EQ(records[3].command, "c");
}

TEST(PerformanceDataTest, ThresholdWithoutOneOrTwoNumbersWarnsAndIsSkipped) {
  LogCapture capture;
  // "~:" holds no number and "1:2:3" holds three, so neither is a single threshold or a range.
  // Only these two fields are dropped; the 4 in the min position still gives a record, and without
  // a fill tag, since no threshold before it set one.
  EXPECT_EQ(Lines("a=1;~:;1:2:3;4", Header()),
            (std::vector<std::string>{"h&s&c&a&value value=1.0" + T, "h&s&c&a&min value=4.0" + T}));
  std::string log = capture.Content();
  // The brackets list the numbers that were found: none for "~:", three for "1:2:3".
  EXPECT_NE(log.find(" Warn: Regexmatching went wrong[]\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Warn: Regexmatching went wrong[[1] [2] [3]]\n"), std::string::npos) << log;
}

TEST(PerformanceDataTest, LongTextsParseWithoutTrouble) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "label" + std::to_string(i) + "=1;2;3;0;9 ";
  text += std::string(200000, 'x');  // a long tail without any "="
  PerformanceDataParser parser;
  size_t n = 0;
  // Takes the records through the callback and only counts them. Each label has all five fields,
  // so 20000 labels give 100000 records, and the tail must add none.
  parser.Produce(text, Header(), nullptr, [&](PerformanceData) { ++n; });
  EXPECT_EQ(n, 20000u * 5);
}

TEST(PerformanceDataTest, IndexToPerformanceType) {
  // The index runs in perfdata order from warn at 4 to max at 7, with the value ahead of them at
  // 2.
  EXPECT_EQ(indexToperformanceType(2), "value");
  EXPECT_EQ(indexToperformanceType(4), "warn");
  EXPECT_EQ(indexToperformanceType(5), "crit");
  EXPECT_EQ(indexToperformanceType(6), "min");
  EXPECT_EQ(indexToperformanceType(7), "max");
}

TEST(HelpersTest, Sanitizing) {
  // Both functions escape backslash, blank and comma and leave quotes alone; only the tag-value
  // form escapes "=" too. In the fourth case backslash and blank become three backslashes and a
  // blank. Escaping the blank before doubling the backslashes would give four.
  struct {
    const char* in;
    const char* input;
    const char* tag_value;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"a b,c", "a\\ b\\,c", "a\\ b\\,c"},
      {"back\\slash", "back\\\\slash", "back\\\\slash"},
      {"\\ ", "\\\\\\ ", "\\\\\\ "},
      {"k=v \"q\"", "k=v\\ \"q\"", "k\\=v\\ \"q\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SanitizeInfluxInput(c.in), c.input) << c.in;
    EXPECT_EQ(SanitizeInfluxTagValue(c.in), c.tag_value) << c.in;
  }
}

TEST(HelpersTest, PrintMapAsString) {
  EXPECT_EQ(PrintMapAsString({}, ",", "="), "");
  EXPECT_EQ(PrintMapAsString({{"a", "1"}, {"b", "2"}}, ",", "="), "a=1,b=2");
  EXPECT_EQ(PrintMapAsString({{"a", "1"}}, ", ", ":"), "a:1");
  StringMap original{{"a", "1"}};
  // The copy must be independent: adding b to it leaves the original with one entry.
  StringMap copy = CopyMap(original);
  copy["b"] = "2";
  EXPECT_EQ(original.size(), 1u);
}

TEST(HelpersTest, StringToMap) {
  // An empty text or an empty separator of either kind gives an empty map.
  EXPECT_EQ(StringToMap("", "\t", "::"), StringMap{});
  EXPECT_EQ(StringToMap("a::b", "", "::"), StringMap{});
  EXPECT_EQ(StringToMap("a::b", "\t", ""), StringMap{});
  // One text for several rules: blanks around the key and the final line feed are dropped, only
  // the first "::" splits, so B keeps "x::y", a part without "::" maps to an empty value, and the
  // second A replaces the first.
  EXPECT_EQ(StringToMap(" A::1 \tB::x::y\tC\tA::2\n", "\t", "::"),
            (StringMap{{"A", "2"}, {"B", "x::y"}, {"C", ""}}));
  // A lone line feed is not an empty text: it yields one entry whose key and value are both empty.
  EXPECT_EQ(StringToMap("\n", "\t", "::"), (StringMap{{"", ""}}));
}

TEST(HelpersTest, StringIntToStringFloat) {
  // Empty input stays empty and does not become ".0".
  EXPECT_EQ(StringIntToStringFloat(""), "");
  EXPECT_EQ(StringIntToStringFloat("3"), "3.0");
  EXPECT_EQ(StringIntToStringFloat("-3"), "-3.0");
  EXPECT_EQ(StringIntToStringFloat("3.5"), "3.5");
}

TEST(HelpersTest, SumIntSliceTillPos) {
  // The position is inclusive: position 1 adds 3 and 4. A position past the end gives the whole
  // sum, a negative one gives 0.
  EXPECT_EQ(SumIntSliceTillPos({3, 4, 5}, 1), 7);
  EXPECT_EQ(SumIntSliceTillPos({3, 4, 5}, 9), 12);
  EXPECT_EQ(SumIntSliceTillPos({3, 4, 5}, 0), 3);
  EXPECT_EQ(SumIntSliceTillPos({3, 4, 5}, -1), 0);
  EXPECT_EQ(SumIntSliceTillPos({}, 3), 0);
}

}  // namespace
}  // namespace metrivane
