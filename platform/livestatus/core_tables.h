// The tables the module serves, read straight from the running core's records: status,
// hosts, services, contacts, commands, time periods, the three kinds of groups, downtimes,
// comments and the log lines the module has heard. Run only on the core's thread.
#pragma once

#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "table.h"

namespace livestatus {

struct LogEntry {
  time_t time;
  unsigned long type_bits;  // the NSLOG_ bits of the line
  std::string message;      // without its line end
};

// The lines the module keeps for the log table, oldest first, at most kMaxLogEntries.
struct LogCache {
  static constexpr size_t kMaxLogEntries = 10000;
  std::deque<LogEntry> entries;
  // False when an old line made room for this one.
  bool Add(time_t when, unsigned long type_bits, const char* text);
};

// Built once; the getters read the core's lists at the time a request is run.
std::vector<Table> MakeCoreTables(const LogCache* log);

}  // namespace livestatus
