// A spool-file worker: takes a path from the collector's path queue, turns every line of the
// file into performance-data records on the result queue, deletes the file and reports
// "read/parsed". Finding the files is the collector's.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "collector/result_queue.h"
#include "collector/spoolfile/in_flight.h"
#include "collector/spoolfile/spool_line.h"
#include "config/timings.h"
#include "helper/bounded_queue.h"
#include "helper/stoppable.h"
#include "statistics/statistics.h"

namespace metrivane {

using PathQueue = BoundedQueue<std::string>;
inline constexpr size_t kPathQueueCapacity = 100;

// What every worker of one collector shares.
struct SpoolfileWorkerShared {
  PathQueue& jobs;
  InFlightPaths& inFlight;
  ResultQueue& results;
  std::string fieldseperator;
  DowntimeCache* livestatusCacheBuilder;
  Timings timings;
};

class ZurizeSpoolfileWorker : public Stoppable {
 public:
  ZurizeSpoolfileWorker(int workerId, const SpoolfileWorkerShared& shared,
                        DataReceiver& statistics);
  ~ZurizeSpoolfileWorker() override;
  void Stop() override;
  int workerId() const { return workerId_; }

 private:
  enum class FileEnd { kDone, kStopped };
  void run(std::stop_token stop);
  FileEnd handleFile(const std::string& path, std::stop_token stop);

  const int workerId_;
  const SpoolfileWorkerShared& shared_;
  DataReceiver& statistics_;
  SpoolLineParser parser_;
};

// Makes the workers of one collector, numbered from 0.
class ZurizeSpoolfileWorkerGenerator {
 public:
  explicit ZurizeSpoolfileWorkerGenerator(const SpoolfileWorkerShared& shared);
  std::unique_ptr<ZurizeSpoolfileWorker> operator()();

 private:
  const SpoolfileWorkerShared& shared_;
  int nextId_ = 0;
};

}  // namespace metrivane
