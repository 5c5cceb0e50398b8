// The spool-folder listing loop.
#include "collector/spoolfile/collector.h"

#include "collector/spoolfile/folder.h"
#include "influx/stop_wait.h"
#include "logging/log.h"

namespace metrivane {

ZurizeSpoolfileCollector::ZurizeSpoolfileCollector(std::string spoolDirectory, int workerAmount,
                                                   ResultQueue& results,
                                                   std::string fieldseperator,
                                                   DowntimeCache* livestatusCacheBuilder,
                                                   const Timings& timings)
    : spoolDirectory_(std::move(spoolDirectory)),
      shared_{jobs_, inFlight_, results, std::move(fieldseperator), livestatusCacheBuilder,
              timings} {
  // A negative amount is only reported. The loop below then creates no worker, and the folder is
  // still listed.
  if (workerAmount < 0) {
    GetLogger().Error("ZurizeSpoolfileWorker is negative (", workerAmount,
                      "): no spool file will be read");
  }
  ZurizeSpoolfileWorkerGenerator generator(shared_);
  for (int i = 0; i < workerAmount; ++i) workers_.push_back(generator());
  // Started last, when the queue, the in-flight set and the workers are all in place.
  Start([this](std::stop_token stop) { run(stop); });
}

ZurizeSpoolfileCollector::~ZurizeSpoolfileCollector() { Stop(); }

void ZurizeSpoolfileCollector::Stop() {
  // The listing loop ends before the workers, so no path is queued while they are being stopped.
  // When StopLoop() gives false, nothing further is done.
  if (!StopLoop()) return;
  for (auto& worker : workers_) worker->Stop();
  GetLogger().Debug("SpoolfileCollector stopped");
}

void ZurizeSpoolfileCollector::run(std::stop_token stop) {
  // The wait comes first, so the first listing happens one spool_scan after the start.
  while (!WaitForStop(stop, shared_.timings.spool_scan)) {
    for (const FolderEntry& entry : ListFolder(spoolDirectory_)) {
      // The path is entered before it is queued. The other way round, a quick worker could be done
      // with it first, and the late entry would then block every later file of that name.
      if (!inFlight_.Insert(entry.path)) continue;  // still queued or being read
      if (jobs_.push_for(entry.path, shared_.timings.path_queue_room, stop)) continue;
      // Not queued, so the path must leave the set or no later pass would offer it again. A stop
      // also ends the wait without a push, hence the check before the warning.
      inFlight_.Erase(entry.path);
      if (stop.stop_requested()) return;
      GetLogger().Warn("ZurizeSpoolfileCollector: Could not write to buffer");
    }
  }
}

std::unique_ptr<ZurizeSpoolfileCollector> ZurizeSpoolfileCollectorFactory(
    const std::string& spoolDirectory, int workerAmount, ResultQueue& results,
    const std::string& fieldseperator, DowntimeCache* livestatusCacheBuilder,
    const Timings& timings) {
  return std::make_unique<ZurizeSpoolfileCollector>(spoolDirectory, workerAmount, results,
                                                    fieldseperator, livestatusCacheBuilder,
                                                    timings);
}

}  // namespace metrivane
