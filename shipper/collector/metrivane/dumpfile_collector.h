// The dump-file collector: at start-up, feeds the lines that the senders kept in the dump file
// at the previous stop back into the result queue, then deletes the file. Runs once. Writing
// the dump file is the senders'.
#pragma once

#include <stop_token>
#include <string>

#include "collector/result_queue.h"
#include "config/timings.h"
#include "helper/stoppable.h"

namespace metrivane {

// Longest dump line read, without its line feed.
inline constexpr size_t kMaxDumpLine = 65535;

class DumpfileCollector : public Stoppable {
 public:
  DumpfileCollector(ResultQueue& jobs, std::string dumpFile, const Timings& timings);
  ~DumpfileCollector() override;
  void Stop() override;

 private:
  void run(std::stop_token stop);

  ResultQueue& jobs_;
  const std::string dumpFile_;
  const Timings timings_;
};

std::unique_ptr<DumpfileCollector> NewDumpfileCollector(ResultQueue& jobs,
                                                        const std::string& dumpFile,
                                                        const Timings& timings);

}  // namespace metrivane
