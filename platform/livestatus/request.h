// A Livestatus request: the text a client sends (a "GET <table>" line, header lines, an empty
// line) parsed into what to answer and how. The parser knows nothing of tables: column names
// are checked when the request is run against one (table.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace livestatus {

enum class OutputFormat { kSeparators, kCsv, kJson };
enum class HeaderMode { kOff, kFixed16 };

// One node of the filter tree: a comparison of one column with an operand, or a combination.
struct Filter {
  enum class Kind { kCompare, kAnd, kOr, kNegate };
  enum class Op { kEqual, kNotEqual, kLess, kGreater, kLessEqual, kGreaterEqual,
                  kMatch, kNoMatch, kEqualNoCase, kNotEqualNoCase, kMatchNoCase, kNoMatchNoCase };
  Kind kind = Kind::kCompare;
  std::string column;
  Op op = Op::kEqual;
  std::string operand;
  std::vector<std::unique_ptr<Filter>> children;
};

struct Request {
  std::string table;
  std::vector<std::string> columns;   // empty: every column of the table
  std::unique_ptr<Filter> filter;     // null: every row
  OutputFormat format = OutputFormat::kSeparators;
  // Row, field, list and host/service pair separators of the separator format.
  char separators[4] = {'\n', ';', ',', '|'};
  HeaderMode header = HeaderMode::kOff;
  bool keep_alive = false;
  int column_headers = -1;            // -1: on exactly when no columns were named
  long limit = -1;                    // -1: no limit

  // Set when the request cannot be answered; the answer is then this status and message.
  // Parsing goes on after an error so the answer still takes the header mode asked for.
  int error_status = 0;
  std::string error_message;

  bool ok() const { return error_status == 0; }
  bool headers_wanted() const { return column_headers == 1 || (column_headers == -1 && columns.empty()); }
};

// Parses one request, without the empty line that ends it. Never throws.
Request ParseRequest(std::string_view text);

}  // namespace livestatus
