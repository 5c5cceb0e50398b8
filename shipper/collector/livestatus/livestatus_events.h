// The event records that the Livestatus event collector puts on the result queue: a
// notification, a comment or a downtime of one host or service, each rendering itself as
// InfluxDB lines in a "messages" measurement of its own. Reading them from Livestatus is the
// collector's.
#pragma once

#include <string>

#include "collector/result_queue.h"

namespace metrivane {

// What every event record holds; texts as Livestatus delivered them.
struct LivestatusData {
  std::string fieldSeperator;
  std::string host_name;
  std::string service_display_name;  // empty for a host event
  std::string comment;
  std::string entry_time;  // seconds since the epoch, decimal
  std::string author;
};

struct LivestatusNotificationData : Printable {
  LivestatusData data;
  std::string notification_type;   // "HOST NOTIFICATION" or "SERVICE NOTIFICATION"
  std::string notification_level;  // the notification's state text
  std::string Print(float version) const override;
};

struct LivestatusCommentData : Printable {
  LivestatusData data;
  std::string entry_type;  // "1" user comment, "2" downtime, "3" flapping, "4" acknowledgement
  std::string Print(float version) const override;
};

// Renders as two lines: the start at entry_time, the end at end_time.
struct LivestatusDowntimeData : Printable {
  LivestatusData data;
  std::string end_time;  // seconds since the epoch, decimal
  std::string Print(float version) const override;
};

}  // namespace metrivane
