// A table that requests are run against: named columns, each a getter of one row's value, and
// a walk over the rows. Running a request resolves its columns and filters, walks the rows and
// writes the answer; nothing here knows where the rows come from.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "answer.h"
#include "request.h"
#include "value.h"

namespace livestatus {

struct Column {
  std::string name;
  std::function<Value(const void* row)> get;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  // Calls visit for each row until it returns false.
  std::function<void(const std::function<bool(const void* row)>& visit)> rows;

  const Column* Find(const std::string& column) const;
};

// The answer to one parsed request: its error, or its rows of `table`.
Response Execute(const Request& request, const Table& table);

// The answer to a request for a table that is not there.
Response NoSuchTable(const std::string& table);

}  // namespace livestatus
