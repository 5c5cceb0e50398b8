// The request parser. Header lines are "Name: value"; filter lines build a stack of nodes that
// And:, Or: and Negate: combine, and whatever stays on the stack is and-ed.
#include "request.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace livestatus {
namespace {

// Returns a view into the caller's text, not a copy. '\r' is taken only from the end, where a CRLF
// line leaves it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') i++;
    if (i > start) words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

// Takes the whole trimmed text or nothing: "", "3x" and "-1" fail, and *out then keeps its value,
// which is how a bad Limit: leaves limit at -1.
bool ParseCount(std::string_view s, long* out) {
  s = Trim(s);
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 0) return false;
  *out = v;
  return true;
}

struct OpName {
  const char* text;
  Filter::Op op;
};
// Longest first, so "!=~" is not read as "!=" with an operand starting in "~".
constexpr OpName kOps[] = {
    {"!=~", Filter::Op::kNotEqualNoCase}, {"!~~", Filter::Op::kNoMatchNoCase},
    {"=~", Filter::Op::kEqualNoCase},     {"~~", Filter::Op::kMatchNoCase},
    {"!=", Filter::Op::kNotEqual},        {"!~", Filter::Op::kNoMatch},
    {"<=", Filter::Op::kLessEqual},       {">=", Filter::Op::kGreaterEqual},
    {"=", Filter::Op::kEqual},            {"~", Filter::Op::kMatch},
    {"<", Filter::Op::kLess},             {">", Filter::Op::kGreater},
};

// Builds the Request from its header lines: Line() once for each, in order, as And:, Or: and
// Negate: act on the nodes pushed before them, then Finish() once to hand the stack over as the
// filter. The Request must outlive the parser.
class Parser {
 public:
  explicit Parser(Request* r) : r_(r) {}

  // Keeps the first error only; a later one can be a mere result of it, such as an And: that finds
  // too few nodes after a bad Filter:.
  void Fail(int status, std::string message) {
    if (r_->ok()) {
      r_->error_status = status;
      r_->error_message = std::move(message);
    }
  }

  void Line(std::string_view line) {
    // The first colon splits the line, so a value may hold colons itself. Names are matched
    // exactly, without trimming or folding case.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Fail(400, "Invalid header line '" + std::string(line) + "'");
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (name == "Columns") {
      // A second Columns: line adds to the first.
      for (std::string& w : Words(value)) r_->columns.push_back(std::move(w));
    } else if (name == "Filter") {
      FilterLine(value);
    } else if (name == "And" || name == "Or") {
      Combine(name == "And" ? Filter::Kind::kAnd : Filter::Kind::kOr, value, std::string(name));
    } else if (name == "Negate") {
      if (!Trim(value).empty()) return Fail(400, "Negate: takes no argument");
      if (stack_.empty()) return Fail(400, "Negate: with no filter to negate");
      auto node = std::make_unique<Filter>();
      node->kind = Filter::Kind::kNegate;
      // The top node moves into the new one, which then takes its place, so the stack keeps its
      // depth.
      node->children.push_back(std::move(stack_.back()));
      stack_.back() = std::move(node);
    } else if (name == "Separators") {
      std::vector<std::string> w = Words(value);
      if (w.size() != 4) return Fail(400, "Separators: needs four byte values");
      for (int i = 0; i < 4; i++) {
        long b;
        if (!ParseCount(w[i], &b) || b > 255) return Fail(400, "Invalid separator '" + w[i] + "'");
        r_->separators[i] = static_cast<char>(b);
      }
    } else if (name == "ResponseHeader") {
      std::string_view v = Trim(value);
      if (v == "fixed16") r_->header = HeaderMode::kFixed16;
      else if (v == "off") r_->header = HeaderMode::kOff;
      else Fail(400, "Invalid ResponseHeader '" + std::string(v) + "'");
    } else if (name == "KeepAlive") {
      std::string_view v = Trim(value);
      if (v == "on") r_->keep_alive = true;
      else if (v == "off") r_->keep_alive = false;
      else Fail(400, "Invalid KeepAlive '" + std::string(v) + "'");
    } else if (name == "OutputFormat") {
      std::string_view v = Trim(value);
      if (v == "csv") r_->format = OutputFormat::kCsv;
      else if (v == "json") r_->format = OutputFormat::kJson;
      else Fail(400, "Unsupported OutputFormat '" + std::string(v) + "'");
    } else if (name == "ColumnHeaders") {
      std::string_view v = Trim(value);
      if (v == "on") r_->column_headers = 1;
      else if (v == "off") r_->column_headers = 0;
      else Fail(400, "Invalid ColumnHeaders '" + std::string(v) + "'");
    } else if (name == "Limit") {
      if (!ParseCount(value, &r_->limit)) Fail(400, "Invalid Limit '" + std::string(Trim(value)) + "'");
    } else {
      Fail(400, "Undefined request header '" + std::string(name) + "'");
    }
  }

  // An empty stack leaves filter null, which selects every row; a single node is used as it is;
  // more are put under one And node.
  void Finish() {
    if (stack_.empty()) return;
    if (stack_.size() == 1) {
      r_->filter = std::move(stack_.front());
      return;
    }
    auto all = std::make_unique<Filter>();
    all->kind = Filter::Kind::kAnd;
    all->children = std::move(stack_);
    r_->filter = std::move(all);
  }

 private:
  // Splits "host_name = web01" into column, operator and operand. The blanks around the operator
  // are optional, so "state>=1" parses the same way. Blanks at the end of the operand are lost to
  // Trim().
  void FilterLine(std::string_view value) {
    value = Trim(value);
    size_t i = 0;
    while (i < value.size() && value[i] != ' ' && value[i] != '\t' && !std::strchr("=!<>~", value[i])) i++;
    auto node = std::make_unique<Filter>();
    node->column = std::string(value.substr(0, i));
    std::string_view rest = value.substr(i);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    const OpName* found = nullptr;
    for (const OpName& o : kOps) {
      // substr() stops at the end of rest, so a text shorter than the operator just compares
      // unequal.
      if (rest.substr(0, std::strlen(o.text)) == o.text) {
        found = &o;
        break;
      }
    }
    if (node->column.empty() || !found) return Fail(400, "Invalid filter '" + std::string(value) + "'");
    node->op = found->op;
    rest.remove_prefix(std::strlen(found->text));
    // One blank separates operator and operand; the operand itself may hold blanks.
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    node->operand = std::string(rest);
    stack_.push_back(std::move(node));
  }

  // Replaces the last n nodes, in the order they were written, by one node above them: with three
  // on the stack, And: 2 leaves two. A count of 0 passes both checks and pushes a node without
  // children.
  void Combine(Filter::Kind kind, std::string_view value, const std::string& name) {
    long n;
    if (!ParseCount(value, &n)) return Fail(400, "Invalid " + name + ": '" + std::string(Trim(value)) + "'");
    // Must come before end() - n below, which would otherwise point before the start of the stack.
    if (static_cast<size_t>(n) > stack_.size())
      return Fail(400, name + ": " + std::to_string(n) + " with only " + std::to_string(stack_.size()) + " filters");
    auto node = std::make_unique<Filter>();
    node->kind = kind;
    for (auto it = stack_.end() - n; it != stack_.end(); ++it) node->children.push_back(std::move(*it));
    // Drops the n slots emptied by the moves.
    stack_.resize(stack_.size() - n);
    stack_.push_back(std::move(node));
  }

  Request* r_;
  std::vector<std::unique_ptr<Filter>> stack_;
};

}  // namespace

Request ParseRequest(std::string_view text) {
  Request r;
  Parser p(&r);
  size_t eol = text.find('\n');
  std::string_view first = Trim(text.substr(0, eol));
  text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
  // "GETS hosts" is refused, and so is a tab after GET. "GET " has been trimmed to "GET" and gets
  // the missing-table message instead.
  if (first != "GET" && first.substr(0, 4) != "GET ") {
    p.Fail(400, first.empty() ? "Empty request" : "Invalid request method");
  } else {
    r.table = std::string(Trim(first.substr(3)));
    if (r.table.empty()) p.Fail(400, "GET without a table");
  }
  while (!text.empty()) {
    eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // npos needs its own case: npos + 1 wraps to 0, and a last line without a newline would be
    // read for ever.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    // Makes the blank line of a CRLF client empty, so it ends the headers like a bare newline.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    p.Line(line);
  }
  p.Finish();
  return r;
}

}  // namespace livestatus
