// The event collector's passes and the mapping of answer rows to event records.
#include "collector/livestatus/livestatus_collector.h"

#include <thread>
#include <vector>

#include "influx/stop_wait.h"
#include "logging/log.h"

namespace metrivane {

// Negate turns the filter just before it around, so the two together keep times at or after the
// inserted moment. The type filter stays as it is, and both must hold.
const char kQueryForNotifications[] =
    "GET log\n"
    "Columns: type time contact_name message\n"
    "Filter: type ~ .*NOTIFICATION\n"
    "Filter: time < %d\n"
    "Negate:\n"
    "OutputFormat: csv\n"
    "\n";
// MapCommentRow reads these six columns by position. The comparison is strict: an entry made
// exactly at the inserted moment is left out, whereas the notification query includes it.
const char QueryForComments[] =
    "GET comments\n"
    "Columns: host_name service_display_name comment entry_time author entry_type\n"
    "Filter: entry_time > %d\n"
    "OutputFormat: csv\n"
    "\n";
// The first five columns match those of the comment query, so both mappings fill the shared fields
// alike; the sixth is the end time instead of the entry type.
const char QueryForDowntimes[] =
    "GET downtimes\n"
    "Columns: host_name service_display_name comment entry_time author end_time\n"
    "Filter: entry_time > %d\n"
    "OutputFormat: csv\n"
    "\n";

// Puts the start of the window in place of the first "%d": at 1700000000 with a window of 120
// seconds it becomes 1699999880. A query without the placeholder comes back unchanged.
std::string addTimestampToLivestatusQuery(const std::string& query, std::chrono::seconds window) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::string out = query;
  if (size_t at = out.find("%d"); at != std::string::npos) {
    out.replace(at, 2, std::to_string((now - window).count()));
  }
  return out;
}

namespace {

// Where the fields of a notification row are. Position 3 on are the pieces of the log message,
// split at ";" like the columns: the core's notification lines give a normal notification
// (contact;host[;service];state;command;output) and every other kind, which adds the author
// and the comment. The shorter lengths are those lines as the core writes them; the longer
// ones take one more piece, as when the output holds a ";".
struct NotificationLayout {
  // Type and length together select the layout, and the length must match exactly. The indexes are
  // used on the row unchecked, so each has to be below `length`.
  const char* type;
  size_t length;
  int host, service, comment, author, level;  // service -1: a host notification
};

// A normal host row has 8 fields: type, time, contact, then contact;host;state;command;output at 3
// to 7. It has no author or comment, so the contact at 2 and the output at 7 fill those places.
// With 10 fields the author is at 8 and the comment at 9. Service rows have the service at 5,
// which moves state and what follows one place on.
constexpr NotificationLayout kNotificationLayouts[] = {
    {"HOST NOTIFICATION", 8, 4, -1, 7, 2, 5},
    {"HOST NOTIFICATION", 9, 4, -1, 7, 2, 5},
    {"HOST NOTIFICATION", 10, 4, -1, 9, 8, 5},
    {"SERVICE NOTIFICATION", 9, 4, 5, 8, 2, 6},
    {"SERVICE NOTIFICATION", 10, 4, 5, 8, 2, 6},
    {"SERVICE NOTIFICATION", 11, 4, 5, 10, 9, 6},
};

}  // namespace

// Returns null for a row that gives no record: an unknown type is logged first, while an empty row
// or a known type with an unlisted length is dropped silently.
std::shared_ptr<const Printable> MapNotificationRow(const LivestatusRow& row,
                                                    const std::string& fieldSeperator) {
  if (row.empty()) return nullptr;
  const std::string& type = row[0];
  if (type != "HOST NOTIFICATION" && type != "SERVICE NOTIFICATION") {
    GetLogger().Warn("The notification type is unkown:", type);
    return nullptr;
  }
  for (const NotificationLayout& layout : kNotificationLayouts) {
    if (type != layout.type || row.size() != layout.length) continue;
    auto record = std::make_shared<LivestatusNotificationData>();
    // Same order as in the other two mappings: separator, host, service, comment, time, author. A
    // host notification has an empty service.
    record->data = {fieldSeperator,
                    row[layout.host],
                    layout.service < 0 ? "" : row[layout.service],
                    row[layout.comment],
                    row[1],
                    row[layout.author]};
    record->notification_type = type;
    record->notification_level = row[layout.level];
    return record;
  }
  return nullptr;
}

std::shared_ptr<const Printable> MapCommentRow(const LivestatusRow& row,
                                               const std::string& fieldSeperator) {
  // Exactly the six columns of QueryForComments; with another count the positions below could not
  // be relied on, so the row is logged and dropped.
  if (row.size() != 6) {
    GetLogger().Warn("QueryForComments out of range", RowText(row));
    return nullptr;
  }
  auto record = std::make_shared<LivestatusCommentData>();
  record->data = {fieldSeperator, row[0], row[1], row[2], row[3], row[4]};
  record->entry_type = row[5];
  return record;
}

std::shared_ptr<const Printable> MapDowntimeRow(const LivestatusRow& row,
                                                const std::string& fieldSeperator) {
  if (row.size() != 6) {
    GetLogger().Warn("QueryForDowntimes out of range", RowText(row));
    return nullptr;
  }
  auto record = std::make_shared<LivestatusDowntimeData>();
  record->data = {fieldSeperator, row[0], row[1], row[2], row[3], row[4]};
  // The one field that sets a downtime record apart from a comment record, which stores its entry
  // type from this position.
  record->end_time = row[5];
  return record;
}

LivestatusCollector::LivestatusCollector(ResultQueue& jobs,
                                         const LivestatusConnector& livestatusConnector,
                                         std::string fieldSeperator, const Timings& timings)
    : jobs_(jobs),
      livestatusConnector_(livestatusConnector),
      fieldSeperator_(std::move(fieldSeperator)),
      timings_(timings) {
  // Comes after the initializer list because run uses the members set there.
  Start([this](std::stop_token stop) { run(stop); });
}

// Ends the loop before the members that it uses are destroyed.
LivestatusCollector::~LivestatusCollector() { Stop(); }

void LivestatusCollector::Stop() {
  if (StopLoop()) GetLogger().Debug("LivestatusCollector stoped");
}

void LivestatusCollector::run(std::stop_token stop) {
  // The first pass runs at once, and the pause is counted from the end of a pass, so a slow pass
  // delays the next one instead of overlapping it.
  do {
    queryData(stop);
  } while (!WaitForStop(stop, timings_.livestatus_pass));
}

// One pass: three threads query and map in parallel into one channel, and this thread moves their
// records to jobs_ until each has sent its end item. Records of different queries may interleave.
void LivestatusCollector::queryData(std::stop_token stop) {
  PassChannel records(kLivestatusChannelRoom);
  const std::pair<const char*, RowMapping> queries[] = {
      {kQueryForNotifications, &MapNotificationRow},
      {QueryForComments, &MapCommentRow},
      {QueryForDowntimes, &MapDowntimeRow},
  };
  // Declared after `records`, so leaving early stops and joins them while it still exists.
  std::vector<std::jthread> tasks;
  for (const auto& query : queries) {
    // `query` is copied because the loop variable is gone before the thread ends; `records` can be
    // a reference because it outlives the threads.
    tasks.emplace_back([this, query, &records](std::stop_token task_stop) {
      requestPrintablesFromLivestatus(query.first, query.second, records, task_stop);
    });
  }
  for (size_t done = 0; done < tasks.size();) {
    std::optional<PassItem> item = records.pop_for(timings_.livestatus_silence, stop);
    if (!item) {
      if (stop.stop_requested()) return;
      // Silence is only logged and the wait goes on, unlike in the downtime cache, which gives up
      // its build. A pass therefore ends with three end items or with a stop.
      GetLogger().Debug("requestPrintablesFromLivestatus timed out");
    } else if (item->end) {
      ++done;
    } else if (!PutUnlessStopped(jobs_, QueueItem{item->record}, stop)) {
      // Leaving destroys `tasks`, whose jthreads are asked to stop and then joined.
      return;
    }
  }
}

// Runs in one of the pass's threads and has a second thread do the reading: the connector fills
// `rows`, and this side maps each row and passes it on to `records`.
void LivestatusCollector::requestPrintablesFromLivestatus(const std::string& query, RowMapping mapping,
                                                          PassChannel& records, std::stop_token stop) {
  const std::string text = addTimestampToLivestatusQuery(query, timings_.livestatus_window);
  LivestatusChannel rows(kLivestatusChannelRoom);
  // Declared after `text` and `rows`, which it uses by reference, so it is stopped and joined
  // before they are destroyed on every way out.
  std::jthread connection([this, &text, &rows](std::stop_token connection_stop) {
    livestatusConnector_.connectToLivestatus(text, rows, connection_stop);
  });
  for (;;) {
    std::optional<LivestatusAnswerItem> item = rows.pop_for(timings_.livestatus_silence, stop);
    if (!item) {
      if (stop.stop_requested()) return;
      GetLogger().Warn("connectToLivestatus timed out");
      // A quiet connection is not abandoned: the loop leaves on the end item, or on a stop.
      continue;
    }
    if (item->end) break;
    std::shared_ptr<const Printable> record = mapping(item->row, fieldSeperator_);
    // A null record means the mapping rejected the row, which is skipped. If the put is cut short
    // by the stop, no end item follows, as queryData is stopping too.
    if (record && !PutUnlessStopped(records, PassItem{false, std::move(record)}, stop)) return;
  }
  // Sent even when no row gave a record, because queryData counts these items to know that the
  // pass is complete.
  PutUnlessStopped(records, PassItem{true, nullptr}, stop);
}

std::unique_ptr<LivestatusCollector> NewLivestatusCollector(ResultQueue& jobs,
                                                            const LivestatusConnector& livestatusConnector,
                                                            const std::string& fieldSeperator,
                                                            const Timings& timings) {
  return std::make_unique<LivestatusCollector>(jobs, livestatusConnector, fieldSeperator, timings);
}

}  // namespace metrivane
