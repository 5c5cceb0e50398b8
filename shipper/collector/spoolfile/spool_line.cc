// Spool lines to records.
#include "collector/spoolfile/spool_line.h"

#include "logging/log.h"

namespace metrivane {
namespace {

// A line's key/value table becomes records in three steps: DATATYPE selects the HOST or SERVICE
// field names, a header is filled from those fields, and regexPerformancelable_ builds the records
// from the performance-data text and that header. Names are escaped for InfluxDB, while the raw
// host and service travel beside them in the header. A key that is absent reads as an empty string
// instead of failing.
std::string Field(const StringMap& table, const std::string& key) {
  auto it = table.find(key);
  return it == table.end() ? std::string() : it->second;
}

}  // namespace

SpoolLineParser::SpoolLineParser(std::string fieldseperator, DowntimeCache* downtime)
    : fieldseperator_(std::move(fieldseperator)),
      downtime_(downtime),
      // "\z": the name must end the text itself, not a line feed before its end.
      regexAltCommand_(R"(.*\[(.*)\]\s?\z)") {}

std::string SpoolLineParser::error() const {
  if (!regexPerformancelable_.error().empty()) return regexPerformancelable_.error();
  return regexAltCommand_.ok() ? std::string() : regexAltCommand_.error();
}

std::vector<PerformanceData> SpoolLineParser::performanceDataIterator(const StringMap& table) const {
  std::string datatype = Field(table, "DATATYPE");
  std::string kind = datatype == "HOSTPERFDATA"      ? "HOST"
                     : datatype == "SERVICEPERFDATA" ? "SERVICE"
                                                     : "";
  if (kind.empty()) {
    // Blank lines give a table of at most one entry and are passed over without a message.
    if (table.size() > 1) GetLogger().Info("Line does not match the scheme", MapText(table));
    return {};
  }
  PerformanceHeader header;
  header.rawHost = Field(table, "HOSTNAME");
  header.rawService = kind == "SERVICE" ? Field(table, "SERVICEDESC") : "";
  header.hostname = SanitizeInfluxInput(header.rawHost);
  header.service = SanitizeInfluxInput(header.rawService);
  std::string perfdata = Field(table, kind + "PERFDATA");
  header.command = searchAltCommand(perfdata, Field(table, kind + "CHECKCOMMAND"));
  header.timet = Field(table, "TIMET");
  // Seconds become milliseconds by appending text: "1700000000" turns into "1700000000000".
  header.time = header.timet + "000";
  header.fieldseperator = fieldseperator_;
  return regexPerformancelable_.ProduceAll(perfdata, header, downtime_);
}

std::string SpoolLineParser::searchAltCommand(const std::string& perfdata,
                                              const std::string& command) const {
  Regex::Groups groups;
  // The leading ".*" is greedy, so the last bracket pair wins: "a=1 [one] [two]" gives "two". The
  // cut at "!" comes before the escaping.
  std::string name = regexAltCommand_.Search(perfdata, &groups) ? groups[1] : command;
  return SanitizeInfluxInput(splitCommandInput(name));
}

std::string splitCommandInput(std::string_view command) {
  return std::string(command.substr(0, command.find('!')));
}

std::string MapText(const StringMap& table) {
  std::string text = "map[";
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (it != table.begin()) text += ' ';
    text += it->first + ":" + it->second;
  }
  return text + "]";
}

}  // namespace metrivane
