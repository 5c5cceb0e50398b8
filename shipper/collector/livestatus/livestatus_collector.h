// The Livestatus event collector: every pass asks Livestatus for the notifications, comments
// and downtimes of the last minutes and puts one event record per row on the result queue.
// The connection is the connector's; rendering the records is their own.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "collector/livestatus/livestatus_connector.h"
#include "collector/livestatus/livestatus_events.h"
#include "collector/result_queue.h"
#include "config/timings.h"
#include "helper/stoppable.h"

namespace metrivane {

// The requests of a pass; "%d" stands for the start of the time window.
extern const char kQueryForNotifications[];
extern const char QueryForComments[];
extern const char QueryForDowntimes[];

// `query` with "%d" replaced by now minus `window`, in whole seconds since the epoch.
std::string addTimestampToLivestatusQuery(const std::string& query, std::chrono::seconds window);

// One answer row of a query as its event record; null for a row that is skipped (with its
// warning, where there is one).
using RowMapping = std::shared_ptr<const Printable> (*)(const LivestatusRow& row,
                                                        const std::string& fieldSeperator);
std::shared_ptr<const Printable> MapNotificationRow(const LivestatusRow& row, const std::string& fieldSeperator);
std::shared_ptr<const Printable> MapCommentRow(const LivestatusRow& row, const std::string& fieldSeperator);
std::shared_ptr<const Printable> MapDowntimeRow(const LivestatusRow& row, const std::string& fieldSeperator);

class LivestatusCollector : public Stoppable {
 public:
  // Starts the loop; the first pass runs at once.
  LivestatusCollector(ResultQueue& jobs, const LivestatusConnector& livestatusConnector,
                      std::string fieldSeperator, const Timings& timings);
  ~LivestatusCollector() override;

  // Also ends a pass in progress: its queries are closed, and what they had not read yet is
  // left to the next run's first pass, whose window reaches back as far.
  void Stop() override;

 private:
  struct PassItem {
    bool end = false;
    std::shared_ptr<const Printable> record;
  };
  using PassChannel = BoundedQueue<PassItem>;

  void run(std::stop_token stop);
  void queryData(std::stop_token stop);
  void requestPrintablesFromLivestatus(const std::string& query, RowMapping mapping,
                                       PassChannel& records, std::stop_token stop);

  ResultQueue& jobs_;
  const LivestatusConnector& livestatusConnector_;
  const std::string fieldSeperator_;
  const Timings timings_;
};

std::unique_ptr<LivestatusCollector> NewLivestatusCollector(ResultQueue& jobs,
                                                            const LivestatusConnector& livestatusConnector,
                                                            const std::string& fieldSeperator,
                                                            const Timings& timings);

}  // namespace metrivane
