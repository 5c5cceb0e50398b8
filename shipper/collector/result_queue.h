// The one queue between every producer of the shipper (spool-file workers, ready-line and
// dump-file collectors, Livestatus event collector) and the InfluxDB senders, and the closed
// set of items it carries. Turning an item into line text is the senders' business.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

#include "collector/performance_data.h"
#include "helper/bounded_queue.h"

namespace metrivane {

// A queue item that renders itself for a given InfluxDB version: one or more lines, a line
// feed between lines and none at the end.
struct Printable {
  virtual ~Printable() = default;
  virtual std::string Print(float version) const = 0;
};

// One ready line-protocol line, without line feed (ready-line and dump-file collectors).
struct ReadyLine {
  std::string text;
};

using QueueItem = std::variant<PerformanceData, std::shared_ptr<const Printable>, ReadyLine>;

inline constexpr std::size_t kResultQueueCapacity = 1000;

using ResultQueue = BoundedQueue<QueueItem>;

}  // namespace metrivane
