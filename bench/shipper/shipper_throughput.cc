// Moves N spool lines (performance data of real plugins) through the shipper's spool-file
// collector, result queue and senders into a real InfluxDB, then posts the same rendered lines
// with libcurl in batches of the same size over as many connections as there are senders, each
// into a fresh InfluxDB. Prints lines per second for both and their ratio.
//
// Both runs are repeated in turns, each on a fresh InfluxDB, and the medians compared, since the
// machine's other load moves single runs a lot.
//
//   shipper_throughput_bench [spool lines = 200000] [senders = 4] [spool workers = 2] [rounds = 3]
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "collector/spoolfile/collector.h"
#include "collector/spoolfile/spool_line.h"
#include "influx/connector.h"
#include "influx/http_client.h"
#include "logging/log.h"
#include "statistics/statistics.h"
#include "testsupport/influxd.h"
#include "testsupport/temp_dir.h"

namespace metrivane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLinesPerFile = 1000;
// Also the number of consecutive spool lines that share one timestamp, see SpoolLine.
constexpr int kHosts = 10;

// RunPlugins fills perfdata from the plugin's output and rewrites command with '!' for each space,
// so SpoolLine can paste both in unchanged.
struct Plugin {
  const char* service;
  std::string command;  // check command line as the core would write it
  std::string perfdata;
};

// The performance data of a few real plugins, as they answer on this machine.
std::vector<Plugin> RunPlugins() {
  // The commands are relative to SITE_PLUGIN_DIR; perfdata stays empty until the plugin has run.
  std::vector<Plugin> plugins = {
      {"Load", "check_load -w 5,4,3 -c 10,8,6", ""},
      {"Users", "check_users -w 5 -c 10", ""},
      {"Disk /", "check_disk -w 20% -c 10% -p /", ""},
      {"Procs", "check_procs -w 250 -c 400", ""},
      {"Swap", "check_swap -w 50% -c 20%", ""},
      {"Hostname age", "check_file_age -w 240 -c 600 -f /etc/hostname", ""},
  };
  std::vector<Plugin> answered;
  for (Plugin& p : plugins) {
    std::string cmd = std::string(SITE_PLUGIN_DIR) + "/" + p.command + " 2>/dev/null";
    FILE* out = popen(cmd.c_str(), "r");
    if (!out) continue;
    char buffer[4096];
    std::string text;
    while (size_t n = fread(buffer, 1, sizeof(buffer), out)) text.append(buffer, n);
    pclose(out);
    size_t bar = text.find('|');
    // A plugin that is missing or prints no performance data is dropped here, so the mix of
    // services depends on the machine.
    if (bar == std::string::npos) continue;
    // Keeps what lies between the first '|' and the end of that line: "OK|a=1;2\nmore" gives
    // "a=1;2". Without a newline the length gets huge and substr cuts it at the end of the text.
    p.perfdata = text.substr(bar + 1, text.find('\n', bar) - bar - 1);
    // "check_users -w 5 -c 10" becomes "check_users!-w!5!-c!10".
    std::replace(p.command.begin(), p.command.end(), ' ', '!');
    answered.push_back(p);
  }
  return answered;
}

// Line i = 23 gets host3 and second 1700000002. Lines of the same second differ in their host, so
// no host and second pair occurs twice. This matters because InfluxDB keeps one point per series
// and timestamp, and repeats would lower the count that StoredPoints returns.
std::string SpoolLine(const Plugin& p, int i) {
  return "DATATYPE::SERVICEPERFDATA\tTIMET::" + std::to_string(1700000000 + i / kHosts) +
         "\tHOSTNAME::host" + std::to_string(i % kHosts) + "\tSERVICEDESC::" + p.service +
         "\tSERVICEPERFDATA::" + p.perfdata + "\tSERVICECHECKCOMMAND::" + p.command +
         "\tSERVICESTATE::OK\tSERVICESTATETYPE::HARD\n";
}

// Spool files of N lines in `folder`; the rendered lines go to `rendered`.
void WriteSpool(const std::vector<Plugin>& plugins, int n, const std::string& folder,
                std::vector<std::string>* rendered) {
  // The arguments match those RunShipper gives the collector, so the baseline posts what the
  // shipper should render from the same files, and the size of `rendered` is the line count to
  // expect from both.
  SpoolLineParser parser("&", nullptr);  // nothing in downtime
  std::string file;
  for (int i = 0; i < n; ++i) {
    std::string line = SpoolLine(plugins[i % plugins.size()], i);
    for (const PerformanceData& r :
         parser.performanceDataIterator(StringToMap(line, "\t", "::"))) {
      rendered->push_back(r.String() + "\n");
    }
    file += line;
    // The second condition writes the shorter last file: 2500 lines give files at i = 999, 1999
    // and 2499, named after that index.
    if ((i + 1) % kLinesPerFile == 0 || i + 1 == n) {
      char name[32];
      std::snprintf(name, sizeof(name), "/%08d.perfdata", i);
      testing::WriteFile(folder + name, file);
      file.clear();
    }
  }
}

Timings BenchTimings() {
  Timings t;
  t.spool_scan = std::chrono::milliseconds(10);
  t.sender_silence = std::chrono::milliseconds(20);  // the last partial batches
  t.influx_probe_wait = std::chrono::milliseconds(50);
  t.connector_stop_poll = std::chrono::milliseconds(10);
  return t;
}

// Seconds until the senders reported `lines` lines as sent.
double RunShipper(const std::string& folder, size_t lines, int senders, int spoolWorkers,
                  const std::string& address) {
  // Collects the sender statistics that the loop below reads to learn how far the senders are.
  auto user = std::make_shared<SimpleStatisticsUser>();
  user->SetDataReceiver(NewCmdStatisticReceiver());
  testing::TempDir dumps;
  // Declared before the connector and the collector, which both work on it, so that it is
  // destroyed after them; the same holds for the dump folder.
  ResultQueue queue(kResultQueueCapacity);
  InfluxConnectorSettings settings;
  settings.connectionHost = address;
  settings.connectionArgs = "db=bench&precision=ms";
  settings.dumpFile = dumps.File("dump");
  // Amount and maximum are the same, to match the fixed number of connections in RunBaseline.
  settings.workerAmount = senders;
  settings.maxWorkers = senders;
  settings.version = 1.6f;
  settings.createDatabaseIfNotExists = true;
  Timings timings = BenchTimings();
  auto connector = InfluxConnector::InfluxConnectorFactory(queue, settings, timings);
  // The connector already exists at this point, so its setup is not timed, while the collector's
  // start and its search for the files are.
  auto start = Clock::now();
  auto collector = ZurizeSpoolfileCollectorFactory(folder, spoolWorkers, queue, "&", nullptr, timings);
  std::int64_t sent = 0;
  // Ends only when the reported count reaches `lines`, so `lines` must not exceed what the files
  // in `folder` render to. The sleep limits the precision of the result to about 5 ms.
  while (sent < static_cast<std::int64_t>(lines)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (auto window = user->GetData("send")) sent += window->data.Queries;
  }
  // Taken before the two Stop calls, so that shutting down does not count.
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The collector fills the queue and the connector empties it, so the producing side stops first.
  collector->Stop();
  connector->Stop();
  if (testing::FileExists(dumps.File("dump-errors"))) {
    std::fprintf(stderr, "the shipper left lines in its error file\n");
    std::exit(1);
  }
  return seconds;
}

// Seconds to post every line in batches of kBatchSize over `connections` connections.
double RunBaseline(const std::vector<std::string>& rendered, int connections,
                   const std::string& address) {
  // Joined before the clock starts, so the baseline pays for posting alone. With a batch size of
  // 20, 45 lines would make bodies of 20, 20 and 5.
  std::vector<std::string> bodies;
  for (size_t i = 0; i < rendered.size(); i += kBatchSize) {
    std::string body;
    for (size_t j = i; j < std::min(rendered.size(), i + kBatchSize); ++j) body += rendered[j];
    bodies.push_back(std::move(body));
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::string target = address + "/write?db=bench&precision=ms";
  auto start = Clock::now();
  {
    // The vector's block ends before the clock is read: the jthread destructors join there, so the
    // time covers the last answer and `failed` is final when checked.
    std::vector<std::jthread> posters;
    for (int c = 0; c < connections; ++c) {
      posters.emplace_back([&] {
        // One client per thread, used for all its posts.
        HttpClient client;
        // The atomic increment hands every body to exactly one thread; a thread stops when its
        // index is past the end.
        for (size_t i; (i = next++) < bodies.size();) {
          HttpResponse answer = client.Post(target, bodies[i]);
          // Integer division leaves the class of the status: 204 gives 2 and passes, 400 gives 4
          // and fails. The thread goes on posting either way.
          if (!answer.answered || answer.status / 100 != 2) failed = true;
        }
      });
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "InfluxDB refused a baseline batch\n");
    std::exit(1);
  }
  return seconds;
}

// The regular expression matches every measurement, and the answer holds one series for each, with
// a single row of time and count; hence index 1. An empty database has no "series" entry, and the
// loop then adds nothing.
long StoredPoints(testing::Influxd& influxd) {
  nlohmann::json answer = influxd.Query("SELECT count(value) FROM /.*/", "bench");
  long total = 0;
  for (const auto& series : answer["results"][0]["series"]) total += series["values"][0][1].get<long>();
  return total;
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; for an even count it
// takes the upper middle one: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 200000;
  int senders = argc > 2 ? std::atoi(argv[2]) : 4;
  int spoolWorkers = argc > 3 ? std::atoi(argv[3]) : 2;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  InitLogger("", "ERROR");
  std::vector<Plugin> plugins = RunPlugins();
  if (plugins.empty()) {
    std::fprintf(stderr, "no plugin answered with performance data\n");
    return 1;
  }
  std::printf("%d spool lines from %zu plugins (%s), %d senders and connections, %d spool "
              "workers, %d rounds\n",
              n, plugins.size(), SITE_PLUGIN_DIR, senders, spoolWorkers, rounds);
  std::vector<double> baseline, shipper;
  // Holds the count of the latest round; plugins and n stay the same, so it stands for all of them
  // in the summary.
  size_t lines = 0;
  for (int round = 0; round < rounds; ++round) {
    testing::TempDir spool;
    std::vector<std::string> rendered;
    WriteSpool(plugins, n, spool.path(), &rendered);
    lines = rendered.size();
    {
      // Lives until the end of its block, so the baseline's server is gone before the shipper's
      // starts.
      testing::Influxd influxd;
      // RunBaseline only writes, so the database must exist first; the shipper's run leaves this
      // to createDatabaseIfNotExists.
      influxd.CreateDatabase("bench");
      baseline.push_back(lines / RunBaseline(rendered, senders, influxd.address()));
      // A mismatch is reported on stderr, but the round still counts in the medians.
      if (StoredPoints(influxd) != static_cast<long>(lines)) std::fprintf(stderr, "baseline lost points\n");
    }
    {
      testing::Influxd influxd;
      shipper.push_back(lines / RunShipper(spool.path(), lines, senders, spoolWorkers,
                                           influxd.address()));
      if (StoredPoints(influxd) != static_cast<long>(lines)) std::fprintf(stderr, "metrivane lost points\n");
    }
    std::printf("round %d: curl %8.0f lines/s, metrivane %8.0f lines/s\n", round + 1,
                baseline.back(), shipper.back());
  }
  std::printf("%zu InfluxDB lines per run\n", lines);
  std::printf("curl baseline (median): %8.0f lines/s\n", Median(baseline));
  std::printf("metrivane (median):     %8.0f lines/s\n", Median(shipper));
  // The ratio of the two medians, not the median of the rounds' ratios; above 1 the shipper is
  // faster.
  std::printf("ratio metrivane/baseline: %.2f\n", Median(shipper) / Median(baseline));
  return 0;
}

}  // namespace
}  // namespace metrivane

int main(int argc, char** argv) { return metrivane::Main(argc, argv); }
