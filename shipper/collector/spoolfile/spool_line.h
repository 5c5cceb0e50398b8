// One line of a core performance-data spool file (tab-separated KEY::VALUE fields) turned into
// performance-data records: the line's kind, its header fields and the command name. Building
// the records from the performance-data text is the parser's of collector/performance_data.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collector/performance_data.h"
#include "helper/regex.h"

namespace metrivane {

// Not thread-safe: each spool-file worker has its own.
class SpoolLineParser {
 public:
  SpoolLineParser(std::string fieldseperator, DowntimeCache* downtime);

  // Empty when every expression compiled; otherwise the compiler's message.
  std::string error() const;

  // The records of one line's key/value table, in order. A line of another kind yields none
  // (and an INFO line when it has more than one field).
  std::vector<PerformanceData> performanceDataIterator(const StringMap& table) const;

  // The command name: the name in square brackets that ends the performance data, else the
  // check command; cut at the first "!" and escaped.
  std::string searchAltCommand(const std::string& perfdata, const std::string& command) const;

 private:
  std::string fieldseperator_;
  DowntimeCache* downtime_;
  PerformanceDataParser regexPerformancelable_;
  Regex regexAltCommand_;
};

// The text before the first "!" (all of it when there is none).
std::string splitCommandInput(std::string_view command);

// The default text form of a table: "map[", key:value pairs separated by blanks, "]".
std::string MapText(const StringMap& table);

}  // namespace metrivane
