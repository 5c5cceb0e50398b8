// Splitting Livestatus CSV answer lines into fields.
#include "collector/livestatus/livestatus_csv.h"

#include <gtest/gtest.h>

namespace metrivane {
namespace {

// Checks the field parser, the line splitter and the text form of a row, each by its visible
// results alone. The parser is run over tables of lines, once for those it accepts and once for
// those it refuses with an exact message. The splitter is fed pieces that do not match line ends,
// and lines just at and just over the length bound.
TEST(LivestatusCsv, FieldsOfALine) {
  struct {
    const char* line;
    LivestatusRow fields;
  } cases[] = {
      {"a;b;c", {"a", "b", "c"}},
      {"single", {"single"}},
      {"a;;", {"a", "", ""}},
      {";", {"", ""}},
      {" a ; b\t", {" a ", " b\t"}},  // white space is kept
      {"\"a;b\";c", {"a;b", "c"}},
      {"\"say \"\"hi\"\"\";x", {"say \"hi\"", "x"}},
      {"\"\"", {""}},
      {"\"a\";\"\";\"b\"", {"a", "", "b"}},
      {"x;\"\"\"\"", {"x", "\""}},
      {"1,2,3;web 01", {"1,2,3", "web 01"}},
  };
  for (const auto& c : cases) {
    // The stale entry shows that the parser clears the row it is given and does not append to it.
    LivestatusRow fields{"stale"};
    std::string error;
    EXPECT_TRUE(ParseLivestatusCsvLine(c.line, &fields, &error)) << c.line << ": " << error;
    EXPECT_EQ(fields, c.fields) << c.line;
  }
}

// A stray quote is reported at its own column, an unclosed field at its opening quote, and text
// after a closing quote at the first such byte. In ok;x" the field begins at offset 3 and the
// quote is one further, hence column 5.
TEST(LivestatusCsv, QuotesOutOfPlaceAreErrorsWithoutFields) {
  struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"a\"b", "parse error on column 2: bare \" in non-quoted field"},
      {"ok;x\"", "parse error on column 5: bare \" in non-quoted field"},
      {"\"a\"b;c", "parse error on column 4: extraneous or missing \" in quoted-field"},
      {"\"abc", "parse error on column 1: extraneous or missing \" in quoted-field"},
      {"x;\"a;b", "parse error on column 3: extraneous or missing \" in quoted-field"},
      {"\"a\" ;b", "parse error on column 4: extraneous or missing \" in quoted-field"},
  };
  for (const auto& c : cases) {
    LivestatusRow fields{"stale"};
    std::string error;
    EXPECT_FALSE(ParseLivestatusCsvLine(c.line, &fields, &error)) << c.line;
    // The second case has already stored ok when the error is found, so this also covers fields
    // parsed before it.
    EXPECT_TRUE(fields.empty()) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
}

TEST(LivestatusLineSplitter, LinesAsTheirBytesArrive) {
  LivestatusLineSplitter answer;
  std::string_view line;
  std::vector<std::string> lines;
  // The carriage return comes one piece before its line feed and must still be removed. Each line
  // is copied into `lines`, because the next Append ends the life of the view.
  for (std::string_view piece : {"a;b", "\r", "\nc\n\n", "d", "\r\n", "cut"}) {
    answer.Append(piece);
    while (answer.Next(&line) == LivestatusLineSplitter::Cut::kLine) lines.emplace_back(line);
  }
  // The two line feeds in a row give an empty line, which is kept.
  EXPECT_EQ(lines, (std::vector<std::string>{"a;b", "c", "", "d"}));
  EXPECT_EQ(answer.rest(), "cut");
  EXPECT_EQ(answer.Next(&line), LivestatusLineSplitter::Cut::kWaiting);
}

TEST(LivestatusLineSplitter, ALineBeyondTheBoundIsRefusedWholeOrNot) {
  LivestatusLineSplitter whole;
  // The short line in front is still handed out; the long one is refused only when its turn comes.
  whole.Append("ok\n" + std::string(kMaxLivestatusLine + 1, 'x') + "\n");
  std::string_view line;
  EXPECT_EQ(whole.Next(&line), LivestatusLineSplitter::Cut::kLine);
  EXPECT_EQ(whole.Next(&line), LivestatusLineSplitter::Cut::kTooLong);
  LivestatusLineSplitter growing;
  // Exactly at the bound without a line feed is still waiting; the one byte more below tips it
  // over.
  growing.Append(std::string(kMaxLivestatusLine, 'x'));
  EXPECT_EQ(growing.Next(&line), LivestatusLineSplitter::Cut::kWaiting);
  growing.Append("x");
  EXPECT_EQ(growing.Next(&line), LivestatusLineSplitter::Cut::kTooLong);
  LivestatusLineSplitter bound;
  bound.Append(std::string(kMaxLivestatusLine, 'x') + "\n");
  EXPECT_EQ(bound.Next(&line), LivestatusLineSplitter::Cut::kLine);
  EXPECT_EQ(line.size(), kMaxLivestatusLine);
}

// The fields are not quoted, so a blank inside one looks like a separator, and an empty last field
// leaves a blank before the bracket.
TEST(LivestatusCsv, RowTextIsTheListForm) {
  EXPECT_EQ(RowText({}), "[]");
  EXPECT_EQ(RowText({"a", "b c", ""}), "[a b c ]");
}

}  // namespace
}  // namespace metrivane
