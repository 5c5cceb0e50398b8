// Building the downtime cache from three Livestatus queries, and the lookups.
#include "collector/livestatus/downtime_cache.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <thread>
#include <vector>

#include "influx/stop_wait.h"
#include "logging/log.h"

namespace metrivane {

// AddDowntimeIds reads these columns by position, so their order here and the indexes there must
// change together.
const char kQueryDowntimeIds[] =
    "GET downtimes\n"
    "Columns: id start_time entry_time\n"
    "OutputFormat: csv\n"
    "\n";
// The first column can hold several ids joined by commas. AddObjectsInDowntime tells host rows
// (two fields) from service rows (three) by their length alone, as both arrive through one
// channel.
const char kQueryHostsInDowntime[] =
    "GET hosts\n"
    "Columns: downtimes name\n"
    "Filter: scheduled_downtime_depth > 0\n"
    "OutputFormat: csv\n"
    "\n";
const char kQueryServicesInDowntime[] =
    "GET services\n"
    "Columns: downtimes host_name display_name\n"
    "Filter: scheduled_downtime_depth > 0\n"
    "OutputFormat: csv\n"
    "\n";

namespace {

// A text that is not a whole decimal number counts as 0.
std::int64_t ToInt(const std::string& text) {
  std::int64_t value = 0;
  // from_chars stops at the first character that does not fit: "17x" yields 17 with end before the
  // x, and the check on end turns that into 0. Empty and overflowing texts come back with an error
  // and give 0 too.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// "2,1" gives "2" and "1"; a text without a comma gives itself, and an empty text one empty piece,
// so the result has at least one element.
std::vector<std::string> SplitAtComma(const std::string& text) {
  std::vector<std::string> pieces;
  size_t begin = 0;
  for (size_t comma; (comma = text.find(',', begin)) != std::string::npos; begin = comma + 1) {
    pieces.push_back(text.substr(begin, comma - begin));
  }
  pieces.push_back(text.substr(begin));
  return pieces;
}

}  // namespace

void AddDowntimeIds(const LivestatusRow& row, DowntimeStarts* starts) {
  if (row.size() < 3) return;
  // A downtime entered after its scheduled start counts from its entry: start 1700000000 and entry
  // 1700000300 give "1700000300".
  const std::string start = std::to_string(std::max(ToInt(row[1]), ToInt(row[2])));
  for (const std::string& id : SplitAtComma(row[0])) (*starts)[id] = start;
}

void AddObjectsInDowntime(const LivestatusRow& row, const DowntimeStarts& starts, LivestatusCache* cache) {
  if (row.size() != 2 && row.size() != 3) return;
  for (const std::string& id : SplitAtComma(row[0])) {
    auto start = starts.find(id);
    // An id missing from `starts` is passed on with an empty start, which addDowntime ranks as 0
    // and the lookup treats as already begun.
    cache->addDowntime(row[1], row.size() == 3 ? row[2] : "", start == starts.end() ? "" : start->second);
  }
}

void LivestatusCache::addDowntime(const std::string& host, const std::string& service,
                                  const std::string& start) {
  // try_emplace leaves an existing entry alone, so the next line decides by number whether the new
  // start replaces it: "1700000500" gives way to "1700000100", and an equal start changes nothing.
  auto [entry, added] = downtime[host].try_emplace(service, start);
  if (!added && ToInt(entry->second) > ToInt(start)) entry->second = start;
}

bool LivestatusCache::IsServiceInDowntime(const std::string& host, const std::string& service,
                                          const std::string& timet) const {
  auto h = downtime.find(host);
  if (h == downtime.end()) return false;
  auto s = h->second.find(service);
  // Text order is time order for decimal times of the same length; an unknown start is
  // earlier than every time.
  return s != h->second.end() && s->second <= timet;
}

LivestatusCacheBuilder::LivestatusCacheBuilder(const LivestatusConnector& livestatusConnector,
                                               const Timings& timings)
    : livestatusConnector_(livestatusConnector), timings_(timings) {
  // Started in the body, when the members that run uses are already initialized.
  Start([this](std::stop_token stop) { run(stop); });
}

// The base class is destroyed after this class's members, so the loop has to be stopped here,
// while they still exist.
LivestatusCacheBuilder::~LivestatusCacheBuilder() { Stop(); }

void LivestatusCacheBuilder::Stop() {
  if (StopLoop()) GetLogger().Debug("LivestatusCacheBuilder stopped");
}

bool LivestatusCacheBuilder::IsServiceInDowntime(const std::string& host, const std::string& service,
                                                 const std::string& timet) {
  std::lock_guard lock(mutex_);
  return downtimeCache_->IsServiceInDowntime(host, service, timet);
}

void LivestatusCacheBuilder::run(std::stop_token stop) {
  do {
    std::optional<LivestatusCache> built = createLivestatusCache(stop);
    // A stopped build ends the loop without touching downtimeCache_.
    if (!built) return;
    auto current = std::make_shared<const LivestatusCache>(std::move(*built));
    // Taken after the build, so lookups are not held up by the queries, and released at the end of
    // the loop body, before the wait.
    std::lock_guard lock(mutex_);
    downtimeCache_ = std::move(current);
  } while (!WaitForStop(stop, timings_.downtime_rebuild));
}

// Runs the three queries at once but reads them in two phases: the start of every id has to be
// known before an object row can be given its start, so object rows stay in their channel until
// the downtime ids have ended.
std::optional<LivestatusCache> LivestatusCacheBuilder::createLivestatusCache(std::stop_token stop) {
  LivestatusCache cache;
  LivestatusChannel downtimes(kLivestatusChannelRoom);
  LivestatusChannel objects(kLivestatusChannelRoom);
  // Declared after the channels, so leaving early stops and joins the queries (closing their
  // connections) while the channels still exist.
  std::vector<std::jthread> queries;
  auto run_query = [this](const char* query, LivestatusChannel& rows) {
    return std::jthread([this, query, &rows](std::stop_token query_stop) {
      livestatusConnector_.connectToLivestatus(query, rows, query_stop);
    });
  };
  queries.push_back(run_query(kQueryDowntimeIds, downtimes));
  queries.push_back(run_query(kQueryHostsInDowntime, objects));
  queries.push_back(run_query(kQueryServicesInDowntime, objects));

  DowntimeStarts starts;
  for (;;) {
    // The time limit is for one item, not the whole answer, so a long answer goes on as long as
    // rows keep coming.
    std::optional<LivestatusAnswerItem> item = downtimes.pop_for(timings_.downtime_silence, stop);
    if (!item) {
      if (stop.stop_requested()) return std::nullopt;
      GetLogger().Debug("Livestatus(downtimes) timed out");
      // Still empty here, and run puts it in place of the previous cache: after silent downtime
      // ids nothing is in downtime until a later build succeeds.
      return cache;
    }
    if (item->end) break;
    AddDowntimeIds(item->row, &starts);
  }

  // Counts the end items of the host and service queries, which share the channel and may finish
  // in either order.
  for (int done = 0; done < 2;) {
    std::optional<LivestatusAnswerItem> item = objects.pop_for(timings_.downtime_silence, stop);
    if (!item) {
      if (stop.stop_requested()) return std::nullopt;
      GetLogger().Debug("Livestatus(host/service) timed out");
      // Keeps the objects read so far; the rest are missing until the next build.
      return cache;
    }
    if (item->end) {
      ++done;
      continue;
    }
    AddObjectsInDowntime(item->row, starts, &cache);
  }
  return cache;
}

std::unique_ptr<LivestatusCacheBuilder> NewLivestatusCacheBuilder(
    const LivestatusConnector& livestatusConnector, const Timings& timings) {
  return std::make_unique<LivestatusCacheBuilder>(livestatusConnector, timings);
}

}  // namespace metrivane
