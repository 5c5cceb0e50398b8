// Performance-data records: parsing a plugin's performance-data text into one record per
// value, threshold bound, minimum and maximum, and rendering a record as an InfluxDB line.
// Also the small text and table helpers other shipper parts use. Reading spool lines and
// asking Livestatus about downtimes are left to the collectors.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "helper/regex.h"

namespace metrivane {

using StringMap = std::map<std::string, std::string>;

struct PerformanceData {
  std::string hostname;          // escaped
  std::string service;           // escaped; empty for a host line
  std::string command;           // escaped
  std::string performanceLabel;  // escaped
  std::string performanceType;   // "value", "warn", "crit", "min" or "max"
  std::string unit;              // escaped as a tag value; may be empty
  std::string time;              // milliseconds since the epoch, decimal
  std::string value;             // as StringIntToStringFloat gives it
  std::string fieldseperator;
  StringMap tags;                // this record's own copy

  // The record's InfluxDB line, without line feed.
  std::string String() const;
};

// Whether a host or service was in downtime at `timet` (seconds since the epoch, decimal).
class DowntimeCache {
 public:
  virtual ~DowntimeCache() = default;
  virtual bool IsServiceInDowntime(const std::string& host, const std::string& service,
                                   const std::string& timet) = 0;
};

// Header fields of one spool line. `hostname`, `service` and `command` already escaped;
// `rawHost` and `rawService` as read, for the downtime lookup; `time` in milliseconds.
struct PerformanceHeader {
  std::string hostname;
  std::string service;
  std::string command;
  std::string time;
  std::string rawHost;
  std::string rawService;
  std::string timet;
  std::string fieldseperator;
};

// Turns performance-data texts into records. Holds its own compiled expressions and match
// data: one parser per thread.
class PerformanceDataParser {
 public:
  PerformanceDataParser();

  // Empty when both expressions compiled; otherwise the compiler's message.
  const std::string& error() const { return error_; }

  // Emits the records of `perfdata` in order. `downtime` may be null (never in downtime).
  void Produce(std::string_view perfdata, const PerformanceHeader& header, DowntimeCache* downtime,
               const std::function<void(PerformanceData)>& emit) const;
  std::vector<PerformanceData> ProduceAll(std::string_view perfdata, const PerformanceHeader& header,
                                          DowntimeCache* downtime = nullptr) const;

 private:
  void EmitThreshold(const std::string& threshold, const std::string& type, const PerformanceData& label,
                     StringMap* tagset, const std::function<void(PerformanceData)>& emit) const;

  Regex performance_;
  Regex number_runs_;
  std::string error_;
};

// 2 "value", 4 "warn", 5 "crit", 6 "min", 7 "max"; any other group gives the empty text.
std::string indexToperformanceType(int group);

// Backslash, blank and comma get a backslash before them (backslashes first).
std::string SanitizeInfluxInput(std::string_view input);
// SanitizeInfluxInput plus "=": the form InfluxDB needs for a tag value.
std::string SanitizeInfluxTagValue(std::string_view input);

StringMap CopyMap(const StringMap& old);
std::string PrintMapAsString(const StringMap& toPrint, std::string_view fieldSeparator,
                             std::string_view assignmentSeparator);
StringMap StringToMap(std::string_view input, std::string_view entrySplitter, std::string_view keyValueSplitter);
std::string StringIntToStringFloat(std::string_view inputInt);
std::int64_t SumIntSliceTillPos(const std::vector<std::int64_t>& slice, int pos);

}  // namespace metrivane
