// The downtime cache: a table of the hosts and services that Livestatus reports in scheduled
// downtime, with the moment each downtime began to apply, rebuilt at an interval. The
// spool-file workers ask it whether a value was taken during a downtime.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "collector/livestatus/livestatus_connector.h"
#include "collector/performance_data.h"
#include "config/timings.h"
#include "helper/stoppable.h"

namespace metrivane {

extern const char kQueryDowntimeIds[];
extern const char kQueryHostsInDowntime[];
extern const char kQueryServicesInDowntime[];

struct LivestatusCache {
  // host -> service -> start text (seconds since the epoch, decimal; empty when unknown). A
  // host's own downtime is under the empty service name; services under their display name.
  std::map<std::string, std::map<std::string, std::string>> downtime;

  // Keeps the earliest start of a host or service.
  void addDowntime(const std::string& host, const std::string& service, const std::string& start);
  bool IsServiceInDowntime(const std::string& host, const std::string& service,
                           const std::string& timet) const;
};

// Downtime id -> start text: the later of its scheduled start and its entry.
using DowntimeStarts = std::map<std::string, std::string>;

// One row of the downtime query (ids, start_time, entry_time) into `starts`; rows of fewer
// than three fields add nothing.
void AddDowntimeIds(const LivestatusRow& row, DowntimeStarts* starts);
// One row of the host query (ids, host) or the service query (ids, host, service) into
// `cache`, each object with the start of each of its downtimes; other rows add nothing.
void AddObjectsInDowntime(const LivestatusRow& row, const DowntimeStarts& starts, LivestatusCache* cache);

class LivestatusCacheBuilder : public DowntimeCache, public Stoppable {
 public:
  // Starts the loop; the first build runs at once, and until it ends nothing is in downtime.
  LivestatusCacheBuilder(const LivestatusConnector& livestatusConnector, const Timings& timings);
  ~LivestatusCacheBuilder() override;

  bool IsServiceInDowntime(const std::string& host, const std::string& service,
                           const std::string& timet) override;

  // Also ends a build in progress; the cache of the last finished build stays current.
  void Stop() override;

 private:
  void run(std::stop_token stop);
  // The new cache; none when the stop ended the build.
  std::optional<LivestatusCache> createLivestatusCache(std::stop_token stop);

  const LivestatusConnector& livestatusConnector_;
  const Timings timings_;
  std::mutex mutex_;  // guards downtimeCache_
  std::shared_ptr<const LivestatusCache> downtimeCache_ = std::make_shared<LivestatusCache>();
};

std::unique_ptr<LivestatusCacheBuilder> NewLivestatusCacheBuilder(
    const LivestatusConnector& livestatusConnector, const Timings& timings);

}  // namespace metrivane
