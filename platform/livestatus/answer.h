// Writing a Livestatus answer: the rows in the format a request asked for, and the fixed
// 16-byte header ("%3d %11d\n": status, blank, body length, line feed) before the body.
#pragma once

#include <string>
#include <vector>

#include "request.h"
#include "value.h"

namespace livestatus {

struct Response {
  int status = 200;
  std::string body;
  // For peers that misbehave on purpose (tests): send body as it is, without any header.
  bool raw = false;
  // Close the connection after this answer, whatever the request asked.
  bool close = false;
};

// Appends rows to a body in one format. Separator format: fields, list members and the two
// halves of a host/service pair joined by the request's separators, each row ended by the row
// separator. CSV: the separator format with line feed, ";", "," and "|", and a field quoted
// (quotes doubled) only when it holds a quote or a line break, so the text of a field that
// holds ";" arrives split, as CSV readers of this protocol expect. JSON: one array of rows.
class AnswerWriter {
 public:
  explicit AnswerWriter(const Request& request);
  void Row(const std::vector<Value>& cells);
  void HeaderRow(const std::vector<std::string>& names);
  std::string Finish();  // the body; the writer is spent

 private:
  void Cell(const Value& v);
  void Text(const std::string& s);
  const Request& request_;
  std::string out_;
  bool first_row_ = true;
};

// The fixed16 header for a body.
std::string Fixed16Header(int status, size_t body_length);

// The bytes sent for a response: header (when asked for) and body. An error body is its
// message and a line feed.
std::string Serialize(const Request& request, const Response& response);

// Writes a number the way every format shows it: shortest text that reads back the same.
std::string FormatDouble(double d);

}  // namespace livestatus
