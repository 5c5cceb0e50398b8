// Every interval and time-out of the shipper in one record. The defaults are the program's;
// tests hand in a copy with milliseconds so they run fast. Counts that are not times (batch
// size, queue capacities) stay with the components that own them.
#pragma once

#include <chrono>

namespace metrivane {

struct Timings {
  using ms = std::chrono::milliseconds;

  // Start-up and shutdown.
  ms after_dump_collector{100};    // pause before the Livestatus parts are created
  ms between_stops{500};           // pause after each component of the shutdown list stops
  ms pool_resize{120000};          // pool-sizing pass; also the divisor of the idle share

  // Waits for room in the result queue (every producer but the dump-file collector).
  ms queue_room{60000};
  ms dump_line_room{1000};         // dump-file lines

  // Spool-file collector and workers.
  ms spool_scan{5000};
  ms path_queue_room{60000};
  ms spool_worker_idle{300000};    // "Got nothing to do"

  // Ready-line collector.
  ms ready_scan{5000};
  ms ready_file_age{60000};        // files younger than this are left for a later pass

  // InfluxDB connector.
  ms influx_probe_wait{2000};      // between pings and between database tests
  int influx_probe_retries{5};     // attempts after the first one
  ms connector_stop_poll{100};

  // InfluxDB senders.
  ms sender_silence{30000};        // a batch is sent after this long without a new item
  ms sender_retry_wait{10000};
  ms queue_drain_silence{200};     // draining the queue into the dump file at stop

  // Livestatus event collector and downtime cache.
  ms livestatus_pass{120000};
  ms livestatus_silence{40000};
  std::chrono::seconds livestatus_window{180};
  ms downtime_rebuild{30000};
  ms downtime_silence{10000};     // a build ends after this long without a row

  // Statistics endpoint.
  ms statistics_sample{60000};
};

}  // namespace metrivane
