// Fuzz target: one Livestatus answer as the shipper reads it, in pieces as they might arrive:
// its lines, their CSV fields, every row mapping with the rendered lines of its record, and
// the downtime cache's use of the same rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collector/livestatus/downtime_cache.h"
#include "collector/livestatus/livestatus_collector.h"
#include "collector/livestatus/livestatus_csv.h"
#include "fuzz/quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  metrivane::fuzz::QuietLog();
  std::string_view answer(reinterpret_cast<const char*>(data), size);
  // The first byte chooses the size of the pieces the answer arrives in.
  const std::size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
  metrivane::LivestatusLineSplitter lines;
  metrivane::DowntimeStarts starts;
  metrivane::LivestatusCache cache;
  std::string error;
  for (std::size_t at = 0; at < answer.size(); at += piece) {
    lines.Append(answer.substr(at, piece));
    std::string_view line;
    while (lines.Next(&line) == metrivane::LivestatusLineSplitter::Cut::kLine) {
      metrivane::LivestatusRow row;
      (void)metrivane::ParseLivestatusCsvLine(line, &row, &error);
      for (auto mapping : {&metrivane::MapNotificationRow, &metrivane::MapCommentRow, &metrivane::MapDowntimeRow}) {
        if (auto record = mapping(row, "&")) (void)record->Print(1.0f);
      }
      metrivane::AddDowntimeIds(row, &starts);
      metrivane::AddObjectsInDowntime(row, starts, &cache);
      if (row.size() >= 3) (void)cache.IsServiceInDowntime(row[0], row[1], row[2]);
    }
  }
  (void)lines.rest();
  return 0;
}
