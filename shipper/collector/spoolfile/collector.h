// The spool-file collector: lists the core's spool folder at every pass and hands each entry
// that is not already in flight to its workers through the path queue. Reading the files is
// the workers'.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "collector/spoolfile/worker.h"

namespace metrivane {

class ZurizeSpoolfileCollector : public Stoppable {
 public:
  // Starts workerAmount workers (none when it is not positive) and the collector loop.
  ZurizeSpoolfileCollector(std::string spoolDirectory, int workerAmount, ResultQueue& results,
                           std::string fieldseperator, DowntimeCache* livestatusCacheBuilder,
                           const Timings& timings);
  ~ZurizeSpoolfileCollector() override;

  // Stops the loop, then every worker in creation order.
  void Stop() override;

 private:
  void run(std::stop_token stop);

  PathQueue jobs_{kPathQueueCapacity};
  InFlightPaths inFlight_;
  const std::string spoolDirectory_;
  const SpoolfileWorkerShared shared_;
  std::vector<std::unique_ptr<ZurizeSpoolfileWorker>> workers_;
};

std::unique_ptr<ZurizeSpoolfileCollector> ZurizeSpoolfileCollectorFactory(
    const std::string& spoolDirectory, int workerAmount, ResultQueue& results,
    const std::string& fieldseperator, DowntimeCache* livestatusCacheBuilder,
    const Timings& timings);

}  // namespace metrivane
