// The ready-line collector: watches a folder into which other programs drop files of ready
// InfluxDB lines; every pass it queues the lines of each file left alone for long enough and
// deletes the file. Sending the lines is the senders'.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "collector/result_queue.h"
#include "config/timings.h"
#include "helper/stoppable.h"

namespace metrivane {

class MetrivaneFileCollector : public Stoppable {
 public:
  MetrivaneFileCollector(ResultQueue& results, std::string folder, const Timings& timings);
  ~MetrivaneFileCollector() override;
  void Stop() override;

 private:
  enum class FileEnd { kDone, kStopped };
  void run(std::stop_token stop);
  FileEnd queueFile(const std::string& path, std::stop_token stop);

  ResultQueue& results_;
  const std::string folder_;
  const Timings timings_;
};

std::unique_ptr<MetrivaneFileCollector> NewMetrivaneFileCollector(ResultQueue& results,
                                                                  const std::string& folder,
                                                                  const Timings& timings);

}  // namespace metrivane
