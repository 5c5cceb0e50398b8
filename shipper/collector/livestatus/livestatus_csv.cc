// The CSV line splitter of Livestatus answers.
#include "collector/livestatus/livestatus_csv.h"

namespace metrivane {
namespace {

// Holds the bytes of an answer in one buffer, hands out whole lines as views into it, and splits a
// line into fields. Append is followed by calls of Next until it returns something other than
// kLine, and a line has to be parsed or copied before the next Append, which moves the bytes it
// views. The parser keeps no state between lines, so a quoted field cannot run on over a line
// feed.
constexpr char kSeparator = ';';
constexpr char kQuote = '"';

// `at` is a byte offset from 0 and the message counts from 1: the quote of a"b is at offset 1 and
// reported as column 2.
std::string ParseError(size_t at, const char* what) {
  return "parse error on column " + std::to_string(at + 1) + ": " + what;
}

}  // namespace

// scanned_ moves back by the length erased, so it must be adjusted before start_ is zeroed. It is
// never below start_, so the subtraction cannot wrap.
void LivestatusLineSplitter::Append(std::string_view bytes) {
  pending_.erase(0, start_);
  scanned_ -= start_;
  start_ = 0;
  pending_.append(bytes);
}

LivestatusLineSplitter::Cut LivestatusLineSplitter::Next(std::string_view* line) {
  // The search resumes where the last one ended, so a long line that comes in small pieces is not
  // searched from its beginning each time.
  size_t newline = pending_.find('\n', scanned_);
  if (newline == std::string::npos) {
    scanned_ = pending_.size();
    return pending_.size() - start_ > kMaxLivestatusLine ? Cut::kTooLong : Cut::kWaiting;
  }
  // The length is tested before a carriage return is removed, so that byte counts too. start_
  // stays put, and further calls keep answering kTooLong.
  if (newline - start_ > kMaxLivestatusLine) return Cut::kTooLong;
  *line = std::string_view(pending_.data() + start_, newline - start_);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  start_ = scanned_ = newline + 1;
  return Cut::kLine;
}

bool ParseLivestatusCsvLine(std::string_view line, LivestatusRow* fields, std::string* error) {
  fields->clear();
  size_t at = 0;
  for (;;) {
    std::string field;
    if (at < line.size() && line[at] == kQuote) {
      // Quoted: runs to a quote that is not doubled; only a separator or the end may follow.
      size_t pos = at + 1;
      for (;;) {
        size_t quote = line.find(kQuote, pos);
        if (quote == std::string_view::npos) {
          fields->clear();
          *error = ParseError(at, "extraneous or missing \" in quoted-field");
          return false;
        }
        field.append(line, pos, quote - pos);
        // A doubled quote adds one quote and the search goes on behind the pair: "say ""hi"""
        // gives say "hi".
        if (quote + 1 < line.size() && line[quote + 1] == kQuote) {
          field += kQuote;
          pos = quote + 2;
          continue;
        }
        at = quote + 1;
        break;
      }
      if (at < line.size() && line[at] != kSeparator) {
        fields->clear();
        *error = ParseError(at, "extraneous or missing \" in quoted-field");
        return false;
      }
    } else {
      size_t end = line.find(kSeparator, at);
      if (end == std::string_view::npos) end = line.size();
      std::string_view text = line.substr(at, end - at);
      if (size_t quote = text.find(kQuote); quote != std::string_view::npos) {
        fields->clear();
        *error = ParseError(at + quote, "bare \" in non-quoted field");
        return false;
      }
      field = text;
      at = end;
    }
    fields->push_back(std::move(field));
    // For a;; the second separator is at offset 2, `at` becomes 3, the line's length, and one more
    // pass adds the empty third field. An empty line likewise gives one empty field.
    if (at >= line.size()) return true;
    ++at;  // the separator; a separator at the very end leaves one empty field after it
  }
}

std::string RowText(const LivestatusRow& row) {
  std::string out = "[";
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) out += ' ';
    out += row[i];
  }
  out += ']';
  return out;
}

}  // namespace metrivane
