// One InfluxDB sender: takes items from the result queue, writes them in batches to the write
// endpoint, resends a refused batch line by line, retries other failures, and keeps what it
// could not store in the error file or, at a stop, in the dump file. Growing and shrinking the
// pool of senders is the connector's.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "collector/result_queue.h"
#include "config/timings.h"
#include "helper/stoppable.h"
#include "influx/http_client.h"
#include "statistics/statistics.h"

namespace metrivane {

// Batch size: one POST carries at most this many items.
inline constexpr size_t kBatchSize = 300;

// The results of one POST, compared by identity; their texts go to the log and the error file.
enum class SendError { kNone, kBadRequest, k500, kFailedToSend, kHttpClient, kInterrupted };
const char* SendErrorText(SendError error);

// The line text of one item as it is sent: a non-empty text always ends in a line feed.
// A PerformanceData item below version 0.9 ends the process.
std::string CastJobToString(const QueueItem& item, float version);

struct InfluxWorkerSettings {
  std::string connection;  // write target: address + "/write?" + arguments
  std::string dumpFile;
  float version = 0;
};

class InfluxWorker : public Stoppable {
 public:
  InfluxWorker(int workerId, ResultQueue& jobs, InfluxWorkerSettings settings,
               const Timings& timings, DataReceiver& statistics);
  ~InfluxWorker() override;

  // The stop of the whole shipper: a batch that is still failing is dumped together with what
  // waits in the result queue.
  void Stop() override { Stop(true); }
  // Stops this sender only; with take_queue false a failing batch is dumped alone and the
  // shared queue is left to the senders that go on.
  void Stop(bool take_queue);

  bool IsRunning() const { return running_.load(); }
  int workerId() const { return workerId_; }

 private:
  void run(std::stop_token stop);
  // Takes the ready lines of batch[from..] that fail the form test out of the batch, each into
  // an error-file record of its own, so they cannot cost their neighbours their POST.
  void refuseMalformed(std::vector<QueueItem>& batch, size_t from);
  void sendBuffer(std::vector<QueueItem>& batch, std::stop_token stop);
  SendError sendData(const std::string& body, bool log_response);
  bool waitForQuitOrGoOn(std::stop_token stop);
  void dumpErrorQueries(const std::string& message, const std::vector<std::string>& lines);
  void dumpRemainingQueries(std::vector<std::string> lines);
  std::vector<std::string> readQueriesFromQueue();

  const int workerId_;
  ResultQueue& jobs_;
  const InfluxWorkerSettings settings_;
  const Timings timings_;
  DataReceiver& statistics_;
  HttpClient httpClient_;
  std::atomic<bool> take_queue_{true};
  std::atomic<bool> running_{true};
};

// Makes senders with the parameters they all share; called with the new sender's identifier.
using InfluxWorkerGenerator = std::function<std::unique_ptr<InfluxWorker>(int workerId)>;

InfluxWorkerGenerator MakeInfluxWorkerGenerator(ResultQueue& jobs, InfluxWorkerSettings settings,
                                                const Timings& timings);

}  // namespace metrivane
