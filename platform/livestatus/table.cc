// Running a request: its filter tree is compiled once (columns resolved, operands converted,
// expressions compiled), then every row is tested and the named columns of the rows that pass
// are written.
#include "table.h"

#include <regex.h>
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace livestatus {
namespace {

using Op = Filter::Op;

// The C library compiles an expression by copying its tree once per repetition, so a client's
// "a+++++..." or nested bounds take gigabytes in the core's own process. Refused before
// compiling: a repetition right after another one (undefined in extended expressions anyway),
// and bounds whose product passes kMaxRepeatProduct.
constexpr long kMaxRepeatProduct = 10000;

// Scans the pattern once, skipping escaped characters and bracket contents, where repetition signs
// are literal. For "(a{200}){60}" the product goes 200, then 12000, and the pattern is refused.
// Bounds are multiplied wherever they stand, nested or not, so "a{200}b{200}" is refused too.
bool RepetitionTooCostly(const std::string& pattern) {
  bool after_repetition = false, in_bracket = false;
  long product = 1;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char ch = pattern[i];
    if (in_bracket) {
      if (ch == ']') in_bracket = false;
      continue;
    }
    if (ch == '\\') {
      // Steps over the escaped character, so "a\++" holds one repetition of a literal plus and
      // passes.
      ++i;
      after_repetition = false;
      continue;
    }
    if (ch == '[') {
      in_bracket = true;
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;  // a leading ']' is literal
      after_repetition = false;
      continue;
    }
    bool repetition = ch == '*' || ch == '+' || ch == '?' || ch == '{';
    if (repetition && after_repetition) return true;
    if (ch == '{') {
      size_t close = pattern.find('}', i);
      if (close == std::string::npos) return false;  // the compiler refuses it
      // The largest number in the bound counts: 50 for {2,50} and 3 for {3,}.
      long most = 0;
      for (size_t k = i + 1; k < close; ++k)
        if (pattern[k] >= '0' && pattern[k] <= '9') {
          // strtol stops at the first non-digit and saturates on overflow, so an absurdly long
          // number still exceeds the limit.
          long n = std::strtol(pattern.c_str() + k, nullptr, 10);
          if (n > most) most = n;
          while (k + 1 < close && pattern[k + 1] >= '0' && pattern[k + 1] <= '9') ++k;
        }
      // Tested before the multiplication, which keeps both factors small enough not to overflow.
      if (most > kMaxRepeatProduct) return true;
      product *= most > 1 ? most : 1;  // both at most kMaxRepeatProduct: no overflow
      if (product > kMaxRepeatProduct) return true;
      // Jumps to the closing brace. The bound itself still counts as a repetition, so "a{2}+" is
      // refused.
      i = close;
    }
    after_repetition = repetition;
  }
  return false;
}

// One node of the filter tree, made ready for testing many rows. It points into the table's
// columns, so the table must outlive it and keep its column vector unchanged.
class Compiled {
 public:
  // The flag is set only after regcomp succeeds, because regfree must not be given an expression
  // that failed to compile.
  ~Compiled() {
    if (has_regex_) regfree(&regex_);
  }

  // Null with *error set when the node cannot be run against the table.
  static std::unique_ptr<Compiled> Make(const Filter& f, const Table& t, std::string* error) {
    auto c = std::make_unique<Compiled>();
    c->kind_ = f.kind;
    for (const auto& child : f.children) {
      // Children are built first. When one fails, its error is passed up and the part of the tree
      // already built is freed by its owners.
      auto cc = Make(*child, t, error);
      if (!cc) return nullptr;
      c->children_.push_back(std::move(cc));
    }
    // And, Or and Negate nodes need nothing but their children.
    if (f.kind != Filter::Kind::kCompare) return c;
    c->column_ = t.Find(f.column);
    if (!c->column_) {
      *error = "Table '" + t.name + "' has no column '" + f.column + "'";
      return nullptr;
    }
    c->op_ = f.op;
    c->operand_ = f.operand;
    // The type of a column shows only in the values it returns, so the operand is converted to
    // both number types in advance. Text that does not start with a number converts to 0.
    c->int_operand_ = std::strtoll(f.operand.c_str(), nullptr, 10);
    c->double_operand_ = std::strtod(f.operand.c_str(), nullptr);
    if (f.op == Op::kMatch || f.op == Op::kNoMatch || f.op == Op::kMatchNoCase || f.op == Op::kNoMatchNoCase) {
      int flags = REG_EXTENDED | REG_NOSUB;
      if (f.op == Op::kMatchNoCase || f.op == Op::kNoMatchNoCase) flags |= REG_ICASE;
      // The order matters: the cost check must refuse a pattern before regcomp sees it. Both
      // refusals give the same message.
      if (RepetitionTooCostly(f.operand) || regcomp(&c->regex_, f.operand.c_str(), flags) != 0) {
        *error = "invalid regular expression '" + f.operand + "'";
        return nullptr;
      }
      c->has_regex_ = true;
    }
    return c;
  }

  // And and Or stop at the first child that decides the result. With no children And is true and
  // Or is false; Negate needs one child to be there.
  bool Test(const void* row) const {
    switch (kind_) {
      case Filter::Kind::kAnd:
        for (const auto& c : children_)
          if (!c->Test(row)) return false;
        return true;
      case Filter::Kind::kOr:
        for (const auto& c : children_)
          if (c->Test(row)) return true;
        return false;
      case Filter::Kind::kNegate:
        return !children_.front()->Test(row);
      case Filter::Kind::kCompare:
        break;
    }
    // The value's kind picks the comparison. Numbers are turned into text for an expression, so
    // "state ~ ^1" works on an integer column.
    Value v = column_->get(row);
    switch (v.kind) {
      case Value::Kind::kInt:
        if (has_regex_) return TextTest(std::to_string(v.i));
        return Ordered<int64_t>(v.i, int_operand_);
      case Value::Kind::kDouble:
        if (has_regex_) return TextTest(FormatDouble(v.d));
        return Ordered(v.d, double_operand_);
      case Value::Kind::kText:
        return TextTest(v.text);
      case Value::Kind::kList:
        return ListTest(v.list);
      case Value::Kind::kPairs: {
        // A pair is tested as a single member in the form "h1|s1".
        std::vector<std::string> joined;
        for (const auto& p : v.pairs) joined.push_back(p.first + "|" + p.second);
        return ListTest(joined);
      }
    }
    return false;
  }

 private:
  // Expression operators end in the default branch, but number and text tests handle those before
  // they call this.
  template <class T>
  bool Ordered(T a, T b) const {
    switch (op_) {
      case Op::kEqual: case Op::kEqualNoCase: return a == b;
      case Op::kNotEqual: case Op::kNotEqualNoCase: return a != b;
      case Op::kLess: return a < b;
      case Op::kGreater: return a > b;
      case Op::kLessEqual: return a <= b;
      case Op::kGreaterEqual: return a >= b;
      default: return false;
    }
  }

  bool Matches(const std::string& s) const { return regexec(&regex_, s.c_str(), 0, nullptr, 0) == 0; }

  bool TextTest(const std::string& s) const {
    switch (op_) {
      case Op::kMatch: case Op::kMatchNoCase: return Matches(s);
      case Op::kNoMatch: case Op::kNoMatchNoCase: return !Matches(s);
      case Op::kEqualNoCase: return strcasecmp(s.c_str(), operand_.c_str()) == 0;
      case Op::kNotEqualNoCase: return strcasecmp(s.c_str(), operand_.c_str()) != 0;
      // compare gives a negative, zero or positive number, and testing it against 0 carries out
      // the operator on the text. "db01" against "db02" is negative, so "<" holds. The order is by
      // bytes.
      default: {
        int c = s.compare(operand_);
        return Ordered(c, 0);
      }
    }
  }

  // Lists: "=" and "!=" with an empty operand ask for emptiness, ">=" and "<" for membership,
  // the expression operators for a member that matches.
  bool ListTest(const std::vector<std::string>& list) const {
    bool has = false;
    for (const std::string& m : list) has = has || m == operand_;
    switch (op_) {
      // Equality with a name asks for that name as the only member: a list of web01 alone equals
      // "web01", one of web01 and db01 does not.
      case Op::kEqual: return operand_.empty() ? list.empty() : (list.size() == 1 && has);
      case Op::kNotEqual: return operand_.empty() ? !list.empty() : !(list.size() == 1 && has);
      case Op::kGreaterEqual: return has;
      case Op::kLess: return !has;
      case Op::kMatch: case Op::kMatchNoCase:
        for (const std::string& m : list)
          if (Matches(m)) return true;
        return false;
      case Op::kNoMatch: case Op::kNoMatchNoCase:
        // One matching member is enough to fail, and an empty list passes.
        for (const std::string& m : list)
          if (Matches(m)) return false;
        return true;
      // The remaining operators, such as ">" and "<=", have no meaning for lists and let no row
      // pass.
      default: return false;
    }
  }

  Filter::Kind kind_ = Filter::Kind::kCompare;
  std::vector<std::unique_ptr<Compiled>> children_;
  const Column* column_ = nullptr;
  Op op_ = Op::kEqual;
  std::string operand_;
  int64_t int_operand_ = 0;
  double double_operand_ = 0;
  regex_t regex_{};
  bool has_regex_ = false;
};

}  // namespace

// The pointer refers into columns and is valid only while that vector is unchanged. If a name
// occurs twice, the first one is found.
const Column* Table::Find(const std::string& column) const {
  for (const Column& c : columns)
    if (c.name == column) return &c;
  return nullptr;
}

Response NoSuchTable(const std::string& table) {
  return {404, "Invalid GET request, no such table '" + table + "'"};
}

// Everything that can be refused is checked before the first row is visited: the parse error, then
// the columns, then the filter. A request with both a bad column and a bad filter therefore
// reports the column.
Response Execute(const Request& request, const Table& table) {
  if (!request.ok()) return {request.error_status, request.error_message};
  std::vector<const Column*> columns;
  std::vector<std::string> names;
  if (request.columns.empty()) {
    for (const Column& c : table.columns) {
      columns.push_back(&c);
      names.push_back(c.name);
    }
  } else {
    // Columns come out in the order asked for, and a name given twice is written twice.
    for (const std::string& name : request.columns) {
      const Column* c = table.Find(name);
      if (!c) return {400, "Table '" + table.name + "' has no column '" + name + "'"};
      columns.push_back(c);
      names.push_back(name);
    }
  }
  std::unique_ptr<Compiled> filter;
  if (request.filter) {
    std::string error;
    filter = Compiled::Make(*request.filter, table, &error);
    if (!filter) return {400, error};
  }
  AnswerWriter writer(request);
  // The header row is not counted in written, so it takes nothing from the limit.
  if (request.headers_wanted()) writer.HeaderRow(names);
  long written = 0;
  std::vector<Value> cells;
  table.rows([&](const void* row) {
    // Returning false ends the walk over the table. With a limit of 2 and three passing rows, the
    // third visit finds written at 2 and stops; a negative limit means none was set.
    if (request.limit >= 0 && written >= request.limit) return false;
    if (filter && !filter->Test(row)) return true;
    // The vector is reused from row to row, so it must be emptied or the cells of earlier rows
    // would be written again.
    cells.clear();
    for (const Column* c : columns) cells.push_back(c->get(row));
    writer.Row(cells);
    written++;
    return true;
  });
  return {200, writer.Finish()};
}

}  // namespace livestatus
