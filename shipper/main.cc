// metrivane: moves monitoring data into InfluxDB. This file is the program's entry: the
// command line, the configuration, the start-up order of the components, the pool-sizing loop
// and the stop sequence on SIGINT or SIGTERM. The components do their own work.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "collector/livestatus/downtime_cache.h"
#include "collector/livestatus/livestatus_collector.h"
#include "collector/livestatus/livestatus_connector.h"
#include "collector/metrivane/dumpfile_collector.h"
#include "collector/metrivane/readyline_collector.h"
#include "collector/result_queue.h"
#include "collector/spoolfile/collector.h"
#include "config/config.h"
#include "config/timings.h"
#include "helper/stoppable.h"
#include "influx/connector.h"
#include "logging/log.h"
#include "monitoring/monitoring_server.h"
#include "statistics/pool_sizing.h"
#include "statistics/statistics.h"

namespace metrivane {
namespace {

constexpr int kExitUsage = 2;    // command-line and configuration errors
constexpr int kExitStopped = 1;  // after the stop sequence

constexpr char kDefaultConfigPath[] = "config.gcfg";
constexpr char kUsage[] =
    "Usage of metrivane:\n"
    "Commandline Parameter:\n"
    "-configPath Path to the config file. If no file path is given the default is ./config.gcfg.\n"
    "\t\t\n";

[[noreturn]] void UsageExit(const std::string& error) {
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  std::fputs(kUsage, stdout);
  std::fflush(stdout);
  std::exit(kExitUsage);
}

// One option, "-configPath", with one or two dashes and its value after "=" or as the next
// argument. Parsing stops at the first argument that is not an option, and after "--".
std::string ParseCommandLine(int argc, char** argv) {
  std::string config_path = kDefaultConfigPath;
  for (int i = 1; i < argc;) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    ++i;
    if (arg == "--") break;
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') UsageExit("bad flag syntax: " + std::string(arg));
    std::string_view value;
    bool has_value = false;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "h" || name == "help") UsageExit("");
    if (name != "configPath") UsageExit("flag provided but not defined: -" + std::string(name));
    if (!has_value) {
      if (i == argc) UsageExit("flag needs an argument: -" + std::string(name));
      value = argv[i++];
    }
    config_path = value;
  }
  return config_path;
}

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

template <class Pool>
[[noreturn]] void PoolSizingLoop(StatisticsUser& statistics, Pool& pool, const ResultQueue& resultQueue,
                                 const Timings& timings) {
  for (;;) {
    std::this_thread::sleep_for(timings.pool_resize);
    PoolSizingPass(statistics, pool, resultQueue.size(), timings.pool_resize);
  }
}

// The stop sequence. Items still queued at the end go with the process.
void cleanUp(const std::vector<Stoppable*>& shutdownList, const ResultQueue& resultQueue, const Timings& timings) {
  Logger& log = GetLogger();
  log.Info("Cleaning up...");
  if (MonitoringServer* endpoint = StartMonitoringServer("")) endpoint->Stop();
  for (Stoppable* component : shutdownList) {
    component->Stop();
    std::this_thread::sleep_for(timings.between_stops);
  }
  log.Debugf("Remaining queries %d", static_cast<int>(resultQueue.size()));
}

// SIGINT and SIGTERM are blocked in every thread and taken by this one waiter. Until the
// components are all created a signal keeps its default effect and ends the process at once;
// from Arm() on it runs the stop sequence.
class SignalWaiter {
 public:
  // Call before any other thread starts, so that every thread inherits the mask.
  static void BlockStopSignals() { pthread_sigmask(SIG_BLOCK, &Signals(), nullptr); }

  // Starts the waiter; it lives until the process ends.
  static void Start() { std::thread(&SignalWaiter::Wait).detach(); }

  static void Arm(std::function<void()> stop) {
    std::lock_guard lock(mu_);
    stop_ = std::move(stop);
  }

 private:
  static const sigset_t& Signals() {
    static const sigset_t set = [] {
      sigset_t s;
      sigemptyset(&s);
      sigaddset(&s, SIGINT);
      sigaddset(&s, SIGTERM);
      return s;
    }();
    return set;
  }

  static void Wait() {
    int signal = 0;
    while (sigwait(&Signals(), &signal) != 0) {
    }
    std::function<void()> stop;
    {
      std::lock_guard lock(mu_);
      stop = stop_;
    }
    if (!stop) {
      std::signal(signal, SIG_DFL);
      pthread_sigmask(SIG_UNBLOCK, &Signals(), nullptr);
      raise(signal);
      ::_exit(128 + signal);  // not reached: the default effect ends the process
    }
    GetLogger().Warn("Got Interrupted");
    stop();
    // _exit, not exit: the other threads still run and must not see static objects destroyed.
    std::fflush(stdout);
    ::_exit(kExitStopped);
  }

  static inline std::mutex mu_;
  static inline std::function<void()> stop_;
};

int Run(int argc, char** argv) {
  SignalWaiter::BlockStopSignals();

  const std::string config_path = ParseCommandLine(argc, argv);
  Config config;
  std::string error;
  if (!ReadConfigFile(config_path, &config, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kExitUsage;
  }

  InitLogger(config.Log.LogFile, config.Log.MinSeverity);
  Logger& log = GetLogger();
  const Timings timings;
  SignalWaiter::Start();

  // Lives until the process ends: the senders may still read it while it goes down.
  static ResultQueue resultQueue(kResultQueueCapacity);

  // --- Components, created in this order with the configuration values named beside them.
  // InfluxDB connector: resultQueue, Influx.Address, Influx.Arguments, Main.DumpFile,
  // Main.InfluxWorker, Main.MaxInfluxWorker, Influx.Version, Influx.CreateDatabaseIfNotExists.
  InfluxConnectorSettings influx;
  influx.connectionHost = config.Influx.Address;
  influx.connectionArgs = config.Influx.Arguments;
  influx.dumpFile = config.Main.DumpFile;
  influx.workerAmount = ClampToInt(config.Main.InfluxWorker);
  influx.maxWorkers = ClampToInt(config.Main.MaxInfluxWorker);
  influx.version = config.Influx.Version;
  influx.createDatabaseIfNotExists = config.Influx.CreateDatabaseIfNotExists;
  auto influxConnector = InfluxConnector::InfluxConnectorFactory(resultQueue, influx, timings);
  // Dump-file collector: resultQueue, Main.DumpFile.
  auto dumpfileCollector = NewDumpfileCollector(resultQueue, config.Main.DumpFile, timings);
  std::this_thread::sleep_for(timings.after_dump_collector);
  // Livestatus connection record (Livestatus.Address, Livestatus.Type), then the event
  // collector (resultQueue, the record, Grafana.FieldSeperator) and the downtime cache.
  // Like the queue, the record outlives the components that use it.
  static const LivestatusConnector livestatusConnector(config.Livestatus.Address, config.Livestatus.Type);
  auto livestatusCollector =
      NewLivestatusCollector(resultQueue, livestatusConnector, config.Grafana.FieldSeperator, timings);
  auto livestatusCache = NewLivestatusCacheBuilder(livestatusConnector, timings);
  log.Info("Zurize Spoolfile Folder: ", config.Main.ZurizeSpoolfileFolder);
  // Spool-file collector: Main.ZurizeSpoolfileFolder, Main.ZurizeSpoolfileWorker,
  // resultQueue, Grafana.FieldSeperator, the downtime cache.
  auto spoolfileCollector = ZurizeSpoolfileCollectorFactory(
      config.Main.ZurizeSpoolfileFolder, ClampToInt(config.Main.ZurizeSpoolfileWorker), resultQueue,
      config.Grafana.FieldSeperator, livestatusCache.get(), timings);
  log.Info("Metrivane Spoolfile Folder: ", config.Main.MetrivaneSpoolfileFolder);
  // Ready-line collector: resultQueue, Main.MetrivaneSpoolfileFolder.
  auto readyLineCollector =
      NewMetrivaneFileCollector(resultQueue, config.Main.MetrivaneSpoolfileFolder, timings);
  // --- End of components.

  auto statistics = std::make_shared<SimpleStatisticsUser>();
  statistics->SetDataReceiver(NewCmdStatisticReceiver());

  if (!config.Monitoring.WebserverPort.empty()) StartMonitoringServer(config.Monitoring.WebserverPort, timings);

  const std::vector<Stoppable*> shutdownList{livestatusCollector.get(), livestatusCache.get(),
                                             spoolfileCollector.get(),  dumpfileCollector.get(),
                                             readyLineCollector.get(),  influxConnector.get()};
  SignalWaiter::Arm([&] { cleanUp(shutdownList, resultQueue, timings); });

  PoolSizingLoop(*statistics, *influxConnector, resultQueue, timings);
}

}  // namespace
}  // namespace metrivane

int main(int argc, char** argv) { return metrivane::Run(argc, argv); }
