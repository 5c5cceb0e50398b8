// The ready-line folder loop.
#include "collector/metrivane/readyline_collector.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "collector/metrivane/file_age.h"
#include "collector/spoolfile/folder.h"
#include "influx/stop_wait.h"
#include "logging/log.h"

namespace metrivane {
namespace {

// The result is a view into text and must not outlive it; text of nothing but white space gives an
// empty view.
std::string_view Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

MetrivaneFileCollector::MetrivaneFileCollector(ResultQueue& results, std::string folder,
                                               const Timings& timings)
    : results_(results), folder_(std::move(folder)), timings_(timings) {
  // The loop starts last, when the queue reference, folder and timings it uses are initialised.
  Start([this](std::stop_token stop) { run(stop); });
}

// The loop uses members that are destroyed before the base class, so stopping it in the base
// destructor would be too late.
MetrivaneFileCollector::~MetrivaneFileCollector() { Stop(); }

void MetrivaneFileCollector::Stop() {
  if (StopLoop()) GetLogger().Debug("MetrivaneFileCollector stoped");
}

void MetrivaneFileCollector::run(std::stop_token stop) {
  // The wait comes first, so the first scan happens one ready_scan after the start, and a stop
  // during the wait ends the loop without another scan.
  while (!WaitForStop(stop, timings_.ready_scan)) {
    for (const std::string& path : FilesInDirectoryOlderThanX(folder_, timings_.ready_file_age)) {
      if (queueFile(path, stop) == FileEnd::kStopped) return;
    }
  }
}

// kDone means that the pass may go on to the next file, even if this one was unreadable or kept;
// kStopped ends the whole loop.
MetrivaneFileCollector::FileEnd MetrivaneFileCollector::queueFile(const std::string& path,
                                                                  std::stop_token stop) {
  Logger& log = GetLogger();
  std::string content;
  // An entry that cannot be read (a sub-folder, no permission) must not hold up the ones
  // after it; it is tried again at every pass.
  if (!ReadWholeFile(path, &content)) return FileEnd::kDone;
  bool dropped = false;
  for (size_t begin = 0; begin < content.size();) {
    size_t end = content.find('\n', begin);
    if (end == std::string::npos) end = content.size();
    std::string_view line = Trim(std::string_view(content).substr(begin, end - begin));
    // After a last line without a line feed, begin ends up one past the size: "ab\ncd" gives 0, 3,
    // then 6, which the loop test handles.
    begin = end + 1;
    if (line.empty()) continue;
    if (results_.push_for(ReadyLine{std::string(line)}, timings_.queue_room, stop)) continue;
    if (stop.stop_requested()) return FileEnd::kStopped;  // the file stays for the next run
    log.Warn("MetrivaneFileCollector: Could not write to buffer");
    // The later lines still get their own try. As the file is kept, a later pass starts at its top
    // and queues again the lines that did get in.
    dropped = true;
  }
  if (dropped) {
    log.Warn("MetrivaneFileCollector: kept ", path, ", not every line of it could be queued");
  } else if (std::remove(path.c_str()) != 0) {
    log.Warn("remove ", path, ": ", std::strerror(errno));
  }
  return FileEnd::kDone;
}

std::unique_ptr<MetrivaneFileCollector> NewMetrivaneFileCollector(ResultQueue& results,
                                                                  const std::string& folder,
                                                                  const Timings& timings) {
  return std::make_unique<MetrivaneFileCollector>(results, folder, timings);
}

}  // namespace metrivane
