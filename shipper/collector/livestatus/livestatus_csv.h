// A Livestatus answer in the CSV output format: cut into lines as its bytes arrive, and each
// line split into its fields: ";" between fields, a field that begins with a double quote is
// quoted and holds two double quotes for one. Each line stands alone. Reading the bytes off
// the connection is the connector's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace metrivane {

using LivestatusRow = std::vector<std::string>;

// Longest answer line taken; a longer one ends the answer.
inline constexpr size_t kMaxLivestatusLine = 1 << 20;

// A line ends at a line feed; a carriage return before it is removed.
class LivestatusLineSplitter {
 public:
  enum class Cut { kLine, kWaiting, kTooLong };

  void Append(std::string_view bytes);
  // The next whole line, valid until the next Append; kWaiting when no line feed has come
  // yet, kTooLong when the line (whole or not) is longer than kMaxLivestatusLine.
  Cut Next(std::string_view* line);
  // What came after the last line feed: a line cut off if the answer ends here.
  std::string_view rest() const { return std::string_view(pending_).substr(start_); }

 private:
  std::string pending_;
  size_t start_ = 0;    // where the next line begins
  size_t scanned_ = 0;  // how far a line feed has been looked for
};

// The fields of `line` (no line feed in it) in order, white space kept. False with `error` set
// (and `fields` empty) for a double quote inside an unquoted field, text after a closing
// quote, or a quoted field that is not closed.
bool ParseLivestatusCsvLine(std::string_view line, LivestatusRow* fields, std::string* error);

// The default text form of a row: "[", the fields separated by blanks, "]".
std::string RowText(const LivestatusRow& row);

}  // namespace metrivane
