// The statistics endpoint: samples every data type the shipper reports once per interval,
// keeps the newest 15 counts of each, and answers every HTTP request with their averages over
// the last 1, 5 and 15 samples as JSON. What is reported is the components' business.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/timings.h"
#include "helper/stoppable.h"
#include "statistics/statistics.h"

struct MHD_Daemon;

namespace metrivane {

// Counts per data type, newest first.
using StatisticValues = std::map<std::string, std::vector<std::int64_t>>;

inline constexpr std::size_t kKeptSamples = 15;

// The answer body: {"send":{"1":30,"15":20,"5":20},...}; "{}" before the first sample.
std::string AveragesJson(const StatisticValues& values);

class MonitoringServer : public Stoppable {
 public:
  // `port` is "host:port" or ":port" (every interface). A failed bind is logged and leaves
  // the endpoint silent; the sampler runs all the same.
  MonitoringServer(std::string port, DataReceiver& receiver, std::chrono::milliseconds sample_interval);
  ~MonitoringServer() override;

  // Ends the sampler only; the listener answers until the object is destroyed.
  void Stop() override;

  // One sample: takes the window of every data type seen. The sampler calls it every interval.
  void TakeSamples();
  std::string Answer() const;
  // The port the listener is bound to; 0 when it is not listening.
  int BoundPort() const;

 private:
  void Sampler(std::stop_token stop);
  void Listen();

  const std::string port_;
  const std::chrono::milliseconds sample_interval_;
  std::shared_ptr<SimpleStatisticsUser> statisticUser_;
  MHD_Daemon* daemon_ = nullptr;
  mutable std::mutex mu_;  // guards statisticValues_
  StatisticValues statisticValues_;
};

// The process's endpoint: created and started on the first call with a non-empty `port`; an
// empty `port` only returns the running endpoint, or null, and never creates one.
MonitoringServer* StartMonitoringServer(const std::string& port, const Timings& timings = {});

}  // namespace metrivane
