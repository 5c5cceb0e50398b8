// The shipper's link to InfluxDB: finds the database named by the write arguments, waits for
// InfluxDB and the database at start-up (creating it when asked to), and owns the pool of
// senders that the pool-sizing loop grows and shrinks. Sending is the senders'.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "collector/result_queue.h"
#include "config/timings.h"
#include "helper/stoppable.h"
#include "influx/http_client.h"
#include "influx/worker.h"

namespace metrivane {

struct InfluxConnectorSettings {
  std::string connectionHost;  // Influx Address, used as given
  std::string connectionArgs;  // Influx Arguments
  std::string dumpFile;
  int workerAmount = 0;
  int maxWorkers = 0;
  float version = 0;
  bool createDatabaseIfNotExists = false;
  // Bound on each start-up request, so a server that accepts but never answers still ends
  // the start-up with its message.
  std::chrono::milliseconds probeTimeout{5000};
};

// The database named by the last "db=" piece of the write arguments, URL-decoded; empty when
// no piece names one.
std::string DatabaseNameFromArguments(const std::string& connectionArgs);
// Whether the write arguments ask for time stamps in milliseconds (the unit of every record).
bool SelectsMillisecondPrecision(const std::string& connectionArgs);
// The query target that creates `name`: the name quoted as an identifier, the query encoded.
std::string CreateDatabaseTarget(const std::string& name);

class InfluxConnector : public Stoppable {
 public:
  // Waits for InfluxDB and the database, then starts the senders. Ends the program (PANIC)
  // when either cannot be confirmed.
  static std::unique_ptr<InfluxConnector> InfluxConnectorFactory(
      ResultQueue& jobs, const InfluxConnectorSettings& settings, const Timings& timings);
  ~InfluxConnector() override;

  // Both are no-ops once the stop has begun.
  void AddWorker();
  void RemoveWorker();
  int AmountWorkers();
  bool IsAlive() const { return isAlive_; }
  bool DatabaseExists() const { return databaseExists_; }
  const std::string& databaseName() const { return databaseName_; }

  // Stops every sender, then keeps whatever still waits in the result queue in the dump file.
  void Stop() override;

 private:
  InfluxConnector(ResultQueue& jobs, const InfluxConnectorSettings& settings,
                  const Timings& timings);
  bool TestIfIsAlive();
  bool TestDatabaseExists();
  void CreateDatabase();
  void run(std::stop_token stop);
  void DumpQueueAtStop();

  ResultQueue& jobs_;
  const InfluxConnectorSettings settings_;
  const Timings timings_;
  const std::string databaseName_;
  InfluxWorkerGenerator generator_;
  HttpClient probe_;
  bool isAlive_ = false;
  bool databaseExists_ = false;

  std::mutex mu_;  // guards workers_, stopping_ and removing_
  std::condition_variable removed_;
  std::vector<std::unique_ptr<InfluxWorker>> workers_;
  bool stopping_ = false;
  int removing_ = 0;  // senders taken off the list whose stop is still running
};

}  // namespace metrivane
