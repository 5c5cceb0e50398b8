// Fuzz target: a plugin's performance-data text turned into records, each rendered as its line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collector/performance_data.h"
#include "fuzz/quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  metrivane::fuzz::QuietLog();
  static const metrivane::PerformanceDataParser parser;
  static const metrivane::PerformanceHeader header{
      "web\\ 01", "Disk\\ /", "check_disk", "1700000000000", "web 01", "Disk /", "1700000000", "&"};
  std::string_view perfdata(reinterpret_cast<const char*>(data), size);
  for (const metrivane::PerformanceData& record : parser.ProduceAll(perfdata, header)) {
    (void)record.String();
  }
  return 0;
}
