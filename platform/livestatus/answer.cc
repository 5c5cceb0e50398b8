/*
 * Turns typed cells into the text of an answer and puts the fixed header before a finished body.
 * Row passes its cells to Cell, which picks the form by the value's kind and sends text values
 * through Text for quoting or escaping; all of them append to the one buffer out_. The constructor
 * opens the outer JSON array and Finish closes it and moves the buffer out, so Finish comes last
 * and once.
 */
#include "answer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace livestatus {

std::string FormatDouble(double d) {
  // JSON has no form for NaN or the infinities, so they become 0 in every format. Finite values
  // keep their shortest text, such as 0.5 or 1e+300.
  if (!std::isfinite(d)) return "0";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

AnswerWriter::AnswerWriter(const Request& request) : request_(request) {
  if (request_.format == OutputFormat::kJson) out_ = "[";
}

void AnswerWriter::Text(const std::string& s) {
  switch (request_.format) {
    case OutputFormat::kSeparators:
      out_ += s;
      return;
    case OutputFormat::kCsv:
      if (s.find_first_of("\"\r\n") == std::string::npos) {
        out_ += s;
        return;
      }
      out_ += '"';
      for (char c : s) {
        if (c == '"') out_ += '"';
        out_ += c;
      }
      out_ += '"';
      return;
    case OutputFormat::kJson:
      out_ += '"';
      for (unsigned char c : s) {
        switch (c) {
          case '"': out_ += "\\\""; break;
          case '\\': out_ += "\\\\"; break;
          case '\n': out_ += "\\n"; break;
          case '\r': out_ += "\\r"; break;
          case '\t': out_ += "\\t"; break;
          default:
            if (c < 0x20) {
              char esc[8];
              std::snprintf(esc, sizeof esc, "\\u%04x", c);
              out_ += esc;
            } else {
              out_ += static_cast<char>(c);
            }
        }
      }
      out_ += '"';
      return;
  }
}

void AnswerWriter::Cell(const Value& v) {
  const bool json = request_.format == OutputFormat::kJson;
  // Read even when the format is JSON, so separators must have entries 0 to 3; Row uses the first
  // two.
  const char list_sep = request_.format == OutputFormat::kCsv ? ',' : request_.separators[2];
  const char pair_sep = request_.format == OutputFormat::kCsv ? '|' : request_.separators[3];
  switch (v.kind) {
    case Value::Kind::kInt:
      out_ += std::to_string(v.i);
      return;
    case Value::Kind::kDouble:
      out_ += FormatDouble(v.d);
      return;
    case Value::Kind::kText:
      Text(v.text);
      return;
    case Value::Kind::kList: {
      if (json) out_ += '[';
      for (size_t k = 0; k < v.list.size(); k++) {
        if (k) out_ += json ? ',' : list_sep;
        if (json) Text(v.list[k]);
        else out_ += v.list[k];
      }
      if (json) out_ += ']';
      return;
    }
    case Value::Kind::kPairs: {
      if (json) out_ += '[';
      for (size_t k = 0; k < v.pairs.size(); k++) {
        if (k) out_ += json ? ',' : list_sep;
        if (json) {
          out_ += '[';
          Text(v.pairs[k].first);
          out_ += ',';
          Text(v.pairs[k].second);
          out_ += ']';
        } else {
          out_ += v.pairs[k].first;
          out_ += pair_sep;
          out_ += v.pairs[k].second;
        }
      }
      if (json) out_ += ']';
      return;
    }
  }
}

void AnswerWriter::Row(const std::vector<Value>& cells) {
  const bool json = request_.format == OutputFormat::kJson;
  const char field_sep = request_.format == OutputFormat::kCsv ? ';' : request_.separators[1];
  const char row_sep = request_.format == OutputFormat::kCsv ? '\n' : request_.separators[0];
  // Two JSON rows give [[1,2],\n[3,4]] once Finish adds the last bracket. A header row counts as
  // the first row.
  if (json) out_ += first_row_ ? "[" : ",\n[";
  first_row_ = false;
  for (size_t k = 0; k < cells.size(); k++) {
    if (k) out_ += json ? ',' : field_sep;
    Cell(cells[k]);
  }
  if (json) out_ += ']';
  else out_ += row_sep;
}

void AnswerWriter::HeaderRow(const std::vector<std::string>& names) {
  std::vector<Value> cells;
  cells.reserve(names.size());
  for (const std::string& n : names) cells.push_back(Value::Text(n));
  Row(cells);
}

std::string AnswerWriter::Finish() {
  if (request_.format == OutputFormat::kJson) out_ += "]\n";
  return std::move(out_);
}

std::string Fixed16Header(int status, size_t body_length) {
  char buf[32];
  // The widths 3 + 1 + 11 + 1 make 16 bytes: status 200 and length 5 give "200", eleven blanks,
  // "5" and the line feed.
  std::snprintf(buf, sizeof buf, "%3d %11zu\n", status, body_length);
  return std::string(buf, 16);
}

std::string Serialize(const Request& request, const Response& response) {
  std::string body = response.body;
  // The line feed goes on before the size is taken, so the header's length counts it.
  if (response.status != 200 && (body.empty() || body.back() != '\n')) body += '\n';
  if (request.header != HeaderMode::kFixed16) return body;
  return Fixed16Header(response.status, body.size()) + body;
}

}  // namespace livestatus
