// The shipper's Livestatus client: one connection per query, over TCP or a Unix socket, the
// request written as built, the answer handed on line by line as rows of fields. What is asked
// and what the rows mean is left to the event collector and the downtime cache.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include "collector/livestatus/livestatus_csv.h"
#include "helper/bounded_queue.h"
#include "logging/log.h"

namespace metrivane {

// What a query hands its reader: every row of the answer, then one end.
struct LivestatusAnswerItem {
  bool end = false;
  bool connected = true;  // with end: false when no connection could be opened
  LivestatusRow row;
};

// Rows and ends wait here until the reader takes them, so a reader that stops reading holds
// the query back instead of letting an answer pile up.
using LivestatusChannel = BoundedQueue<LivestatusAnswerItem>;
inline constexpr size_t kLivestatusChannelRoom = 1;

// Puts `item` into `channel`, waiting as long as it takes; false only when `stop` came first.
template <class T>
bool PutUnlessStopped(BoundedQueue<T>& channel, const T& item, std::stop_token stop) {
  while (!channel.push_for(item, std::chrono::hours(1), stop)) {
    if (stop.stop_requested()) return false;
  }
  return true;
}

class LivestatusConnector {
 public:
  // `connectionType` "tcp" takes `livestatusAddress` as host:port, "file" as a socket path.
  LivestatusConnector(std::string livestatusAddress, std::string connectionType);

  // Runs `query` and hands its answer to `rows`: one row per line until the stream ends, a
  // read fails or an empty line comes, then an end item (connected false when the connection
  // could not be opened). A stop request closes the connection and returns at once, with no
  // end item: whoever stopped the query no longer reads.
  void connectToLivestatus(const std::string& query, LivestatusChannel& rows,
                           std::stop_token stop) const;

  Logger& Log;
  const std::string LivestatusAddress;
  const std::string ConnectionType;
};

}  // namespace metrivane
