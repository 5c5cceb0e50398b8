// Fuzz target: one spool file, line by line as a spool-file worker reads it: each line's
// key/value table, its records and their rendered lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collector/spoolfile/spool_line.h"
#include "fuzz/quiet_log.h"

namespace {

// Half the objects are in downtime, so the tagged paths run too.
class SomeInDowntime : public metrivane::DowntimeCache {
 public:
  bool IsServiceInDowntime(const std::string& host, const std::string& service,
                           const std::string& timet) override {
    return (host.size() + service.size() + timet.size()) % 2 == 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  metrivane::fuzz::QuietLog();
  static SomeInDowntime downtime;
  static const metrivane::SpoolLineParser parser("&", &downtime);
  std::string_view content(reinterpret_cast<const char*>(data), size);
  for (std::size_t begin = 0; begin <= content.size();) {
    std::size_t end = content.find('\n', begin);
    end = end == std::string_view::npos ? content.size() : end + 1;
    std::string_view line = content.substr(begin, end - begin);
    for (const metrivane::PerformanceData& record :
         parser.performanceDataIterator(metrivane::StringToMap(line, "\t", "::"))) {
      (void)record.String();
    }
    if (end == content.size()) break;
    begin = end;
  }
  return 0;
}
