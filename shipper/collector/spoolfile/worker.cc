// The spool-file worker loop.
#include "collector/spoolfile/worker.h"

#include <cerrno>
#include <cstring>
#include <cstdio>

#include "collector/spoolfile/folder.h"
#include "influx/stop_wait.h"
#include "logging/log.h"

namespace metrivane {
namespace {

// Each worker loops over the shared path queue: it takes a path, reads the file whole, pushes the
// records of its lines onto the result queue, and deletes the file if every record found room.
// Only then does the path leave the in-flight set, so a listing made meanwhile cannot queue the
// same file twice. A stop during a push ends the loop and leaves the file in place.
constexpr std::chrono::microseconds kRoomPause{200};

}  // namespace

ZurizeSpoolfileWorker::ZurizeSpoolfileWorker(int workerId, const SpoolfileWorkerShared& shared,
                                             DataReceiver& statistics)
    : workerId_(workerId),
      shared_(shared),
      statistics_(statistics),
      parser_(shared.fieldseperator, shared.livestatusCacheBuilder) {
  // Started last, since the loop uses parser_ and the references set above. The shared record is
  // held by reference and must outlive the worker.
  Start([this](std::stop_token stop) { run(stop); });
}

ZurizeSpoolfileWorker::~ZurizeSpoolfileWorker() { Stop(); }

void ZurizeSpoolfileWorker::Stop() {
  if (StopLoop()) GetLogger().Debug("SpoolfileWorker stopped");
}

void ZurizeSpoolfileWorker::run(std::stop_token stop) {
  for (;;) {
    std::optional<std::string> path = shared_.jobs.pop_for(shared_.timings.spool_worker_idle, stop);
    // Checked before the path, because an empty result can mean a stop as well as an idle timeout.
    if (stop.stop_requested()) return;
    if (!path) {
      GetLogger().Debug("ZurizeSpoolfileWorker: Got nothing to do");
      continue;
    }
    FileEnd end = handleFile(*path, stop);
    shared_.inFlight.Erase(*path);
    if (end == FileEnd::kStopped) return;
  }
}

ZurizeSpoolfileWorker::FileEnd ZurizeSpoolfileWorker::handleFile(const std::string& path,
                                                                 std::stop_token stop) {
  Logger& log = GetLogger();
  auto start = std::chrono::steady_clock::now();
  std::string content;
  // The path is released without a message, so a later listing can offer the file again.
  if (!ReadWholeFile(path, &content)) return FileEnd::kDone;

  std::int64_t queued = 0;
  bool dropped = false;
  for (size_t begin = 0; begin <= content.size();) {
    size_t end = content.find('\n', begin);
    // The line keeps its line feed. "a\nb" gives the ranges 0 to 2 and 2 to 3; the break at the
    // end of the content avoids an extra empty line after a final line feed.
    end = end == std::string::npos ? content.size() : end + 1;
    std::string_view line(content.data() + begin, end - begin);
    for (PerformanceData& record :
         parser_.performanceDataIterator(StringToMap(line, "\t", "::"))) {
      // Into a full queue, each taken item would wake a producer for one record; a moment's
      // pause lets the senders take a run of them first.
      if (shared_.results.size() >= shared_.results.capacity()) WaitForStop(stop, kRoomPause);
      if (shared_.results.push_for(std::move(record), shared_.timings.queue_room, stop)) {
        ++queued;
      } else if (stop.stop_requested()) {
        return FileEnd::kStopped;  // the file stays and is read again from its start
      } else {
        log.Warn("ZurizeSpoolfileWorker: Could not write to buffer");
        dropped = true;
      }
    }
    if (end == content.size()) break;
    begin = end;
  }

  if (dropped) {
    // Sent again in full at a later listing; InfluxDB stores a repeated point only once.
    log.Warn("ZurizeSpoolfileWorker: kept ", path, ", not every record of it could be queued");
  } else if (std::remove(path.c_str()) != 0) {
    log.Warn("remove ", path, ": ", std::strerror(errno));
  }
  // Counts only the records that were queued, over a time that includes reading the file.
  statistics_.ReceiveQueries("read/parsed",
                             QueriesPerTime{queued, std::chrono::steady_clock::now() - start});
  return FileEnd::kDone;
}

ZurizeSpoolfileWorkerGenerator::ZurizeSpoolfileWorkerGenerator(const SpoolfileWorkerShared& shared)
    : shared_(shared) {
  // A throwaway parser, so a pattern that does not compile is reported once here and not by each
  // worker.
  SpoolLineParser probe(shared.fieldseperator, shared.livestatusCacheBuilder);
  if (!probe.error().empty()) GetLogger().Error("Regex creation failed:", probe.error());
}

std::unique_ptr<ZurizeSpoolfileWorker> ZurizeSpoolfileWorkerGenerator::operator()() {
  return std::make_unique<ZurizeSpoolfileWorker>(nextId_++, shared_, NewCmdStatisticReceiver());
}

}  // namespace metrivane
