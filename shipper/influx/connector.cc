// Start-up probes, the database name, and the sender pool with its stop.
#include "influx/connector.h"

#include <cctype>
#include <thread>

#include <nlohmann/json.hpp>

#include "helper/regex.h"
#include "influx/dump_file.h"
#include "influx/url.h"
#include "logging/log.h"

namespace metrivane {
namespace {

// Cuts at '&' and keeps empty pieces: "" gives one empty piece, and "a&" gives "a" and "".
std::vector<std::string> SplitArguments(const std::string& args) {
  std::vector<std::string> pieces;
  for (size_t start = 0;;) {
    size_t end = args.find('&', start);
    pieces.push_back(args.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

// A member of a JSON object, its name matched without regard to case; null when absent.
const nlohmann::json* Member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    if (key.size() == std::char_traits<char>::length(name) &&
        std::equal(key.begin(), key.end(), name, [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return &*it;
    }
  }
  return nullptr;
}

// The first element of each row of the first series of the first result of a listing.
std::vector<std::string> ListedNames(const std::string& body) {
  std::vector<std::string> names;
  // With exceptions off, a body that is not JSON gives a discarded value; Member() finds no object
  // in it and the listing counts as empty.
  nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  const nlohmann::json* results = Member(answer, "Results");
  if (!results || !results->is_array() || results->empty()) return names;
  const nlohmann::json* series = Member((*results)[0], "Series");
  if (!series || !series->is_array() || series->empty()) return names;
  const nlohmann::json* values = Member((*series)[0], "Values");
  if (!values || !values->is_array()) return names;
  for (const nlohmann::json& row : *values) {
    // Rows that are empty or do not start with a string are skipped, so one odd row does not hide
    // the names after it.
    if (row.is_array() && !row.empty() && row[0].is_string()) {
      names.push_back(row[0].get<std::string>());
    }
  }
  return names;
}

bool IsSuccess(const HttpResponse& response) {
  return response.answered && response.status >= 200 && response.status <= 299;
}

}  // namespace

std::string DatabaseNameFromArguments(const std::string& connectionArgs) {
  // The pattern is not tied to the start of the piece: "mydb=y" names y as well. A later match
  // overwrites an earlier one, so "db=a&db=b" ends with b.
  static const Regex kDbPiece(".*db=(.*)");
  Regex::Groups groups;
  std::string name;
  for (const std::string& piece : SplitArguments(connectionArgs)) {
    if (kDbPiece.Search(piece, &groups)) name = groups[1];
  }
  // Decoded after the split, so an encoded '&' (%26) stays part of the name.
  return UrlDecode(name);
}

bool SelectsMillisecondPrecision(const std::string& connectionArgs) {
  bool ms = false;
  for (const std::string& piece : SplitArguments(connectionArgs)) {
    // Skips the 10 characters of "precision=". The last such piece decides:
    // "precision=ms&precision=ns" gives false.
    if (piece.starts_with("precision=")) ms = UrlDecode(piece.substr(10)) == "ms";
  }
  return ms;
}

std::string CreateDatabaseTarget(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    // Without the backslash a quote in the name would end the identifier early; a"b becomes
    // "a\"b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return "/query?q=" + UrlEncode("create database " + quoted);
}

std::unique_ptr<InfluxConnector> InfluxConnector::InfluxConnectorFactory(
    ResultQueue& jobs, const InfluxConnectorSettings& settings, const Timings& timings) {
  return std::unique_ptr<InfluxConnector>(new InfluxConnector(jobs, settings, timings));
}

InfluxConnector::InfluxConnector(ResultQueue& jobs, const InfluxConnectorSettings& settings,
                                 const Timings& timings)
    : jobs_(jobs),
      settings_(settings),
      timings_(timings),
      databaseName_(DatabaseNameFromArguments(settings.connectionArgs)),
      generator_(MakeInfluxWorkerGenerator(
          jobs, {settings.connectionHost + "/write?" + settings.connectionArgs, settings.dumpFile,
                 settings.version},
          timings)) {
  Logger& log = GetLogger();
  if (!SelectsMillisecondPrecision(settings_.connectionArgs)) {
    log.Warn("Influx Arguments do not select precision=ms: the shipper's time stamps are "
             "milliseconds, so InfluxDB would store its points at wrong times or refuse them");
  }
  probe_.set_timeout(settings_.probeTimeout);

  // One test, then up to influx_probe_retries more with a wait before each. The database is looked
  // for after InfluxDB has answered, since its listing needs a running server.
  TestIfIsAlive();
  for (int attempt = 0; !isAlive_ && attempt < timings_.influx_probe_retries; ++attempt) {
    std::this_thread::sleep_for(timings_.influx_probe_wait);
    TestIfIsAlive();
  }
  if (!isAlive_) log.Panic("Influxdb not running");

  TestDatabaseExists();
  for (int attempt = 0; !databaseExists_ && attempt < timings_.influx_probe_retries; ++attempt) {
    std::this_thread::sleep_for(timings_.influx_probe_wait);
    // The create request goes out before the new listing, so that listing can already show the
    // database and end the loop.
    if (settings_.createDatabaseIfNotExists) CreateDatabase();
    TestDatabaseExists();
  }
  if (!databaseExists_) log.Panic("Database does not exists and was not able to created");

  for (int id = 0; id < settings_.workerAmount; ++id) workers_.push_back(generator_(id));
  // The senders are in workers_ before the loop starts, since run() empties that list when the
  // stop comes.
  Start([this](std::stop_token stop) { run(stop); });
}

InfluxConnector::~InfluxConnector() { Stop(); }

bool InfluxConnector::TestIfIsAlive() {
  HttpResponse answer = probe_.Get(settings_.connectionHost + "/ping");
  // Without an answer isAlive_ keeps its value, which is still false while the constructor is
  // waiting.
  if (!answer.answered) return false;
  isAlive_ = IsSuccess(answer);
  return isAlive_;
}

bool InfluxConnector::TestDatabaseExists() {
  HttpResponse answer = probe_.Get(settings_.connectionHost + "/query?q=show%20databases");
  // Cleared first, so a refused request or an unreadable listing counts as no database.
  databaseExists_ = false;
  if (IsSuccess(answer)) {
    for (const std::string& name : ListedNames(answer.body)) {
      if (name == databaseName_) {
        databaseExists_ = true;
        break;
      }
    }
  }
  return databaseExists_;
}

void InfluxConnector::CreateDatabase() {
  // Judged by the next listing only.
  probe_.Get(settings_.connectionHost + CreateDatabaseTarget(databaseName_));
}

void InfluxConnector::AddWorker() {
  std::lock_guard lock(mu_);
  if (stopping_) return;
  int n = static_cast<int>(workers_.size());
  if (settings_.maxWorkers <= n) return;
  workers_.push_back(generator_(n + 2));
  GetLogger().Debugf("Starting Worker: %d -> %d", n, n + 1);
}

void InfluxConnector::RemoveWorker() {
  std::unique_ptr<InfluxWorker> newest;
  int n;
  {
    std::lock_guard lock(mu_);
    n = static_cast<int>(workers_.size());
    if (stopping_ || n <= 1) return;
    // Taken off the list under mu_ but stopped after its release, so AddWorker() and
    // AmountWorkers() need not wait for the sender to end.
    newest = std::move(workers_.back());
    workers_.pop_back();
    // Tells run() that a sender off its list is still stopping; run() holds back the final dump
    // until this is zero again.
    ++removing_;
  }
  // The pool goes on: this sender must not take the queue the others still drain.
  newest->Stop(false);
  GetLogger().Debugf("Stopping Worker: %d -> %d", n, n - 1);
  std::lock_guard lock(mu_);
  --removing_;
  removed_.notify_all();
}

int InfluxConnector::AmountWorkers() {
  std::lock_guard lock(mu_);
  return static_cast<int>(workers_.size());
}

void InfluxConnector::Stop() {
  if (StopLoop()) GetLogger().Debug("InfluxConnectorFactory stopped");
}

void InfluxConnector::run(std::stop_token stop) {
  {
    std::mutex wait_mu;
    std::condition_variable_any stop_requested;
    std::unique_lock lock(wait_mu);
    stop_requested.wait(lock, stop, [] { return false; });
  }
  std::vector<std::unique_ptr<InfluxWorker>> list;
  {
    std::lock_guard lock(mu_);
    // Set in the same locked section as the swap: an AddWorker() that comes later sees the flag
    // and cannot put a sender into the emptied list.
    stopping_ = true;
    list.swap(workers_);
  }
  {
    std::vector<std::jthread> stoppers;
    // One thread for each sender lets the stops overlap, so one slow sender does not hold up the
    // start of the others' stops. The threads are joined at the end of this block, before list is
    // destroyed.
    for (auto& worker : list) stoppers.emplace_back([w = worker.get()] { w->Stop(true); });
    for (size_t front = 0; front < list.size();) {
      if (list[front]->IsRunning()) {
        std::this_thread::sleep_for(timings_.connector_stop_poll);
      } else {
        ++front;
      }
    }
  }
  {
    std::unique_lock lock(mu_);
    // wait() gives up mu_ while it sleeps, which RemoveWorker() needs to lower the count.
    removed_.wait(lock, [this] { return removing_ == 0; });
  }
  DumpQueueAtStop();
}

void InfluxConnector::DumpQueueAtStop() {
  std::lock_guard lock(DumpLock());
  std::vector<std::string> texts;
  while (std::optional<QueueItem> item = jobs_.try_pop()) {
    texts.push_back(CastJobToString(*item, settings_.version));
  }
  // An empty queue must not create a dump file, which DumpQueries() would do even without texts.
  if (texts.empty()) return;
  GetLogger().Debugf("dumping %zu queries", texts.size());
  DumpQueries(settings_.dumpFile, texts);
}

}  // namespace metrivane
