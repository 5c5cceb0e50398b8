// Starts influxd with a configuration of its own under a temporary folder.
#include "testsupport/influxd.h"

#include <signal.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>

#include "influx/http_client.h"
#include "influx/url.h"

namespace metrivane::testing {

Influxd::Influxd() {
  // A port chosen free can be taken before influxd binds it; influxd then ends, and new
  // ports are tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // False leads to another attempt with new ports; an influxd that runs but stays silent throws
    // instead and ends the attempts.
    if (TryStart()) return;
  }
  throw std::runtime_error("influxd did not start: " + ReadFile(dir_.File("influxd.log")));
}

bool Influxd::TryStart() {
  port_ = FreePort();
  address_ = "http://127.0.0.1:" + std::to_string(port_);
  // A second port of its own, because influxd also binds one for its RPC service and a default
  // there could collide with another instance.
  int rpc_port = FreePort();
  const std::string& dir = dir_.path();
  WriteFile(dir_.File("influxdb.conf"),
            "reporting-enabled = false\n"
            "bind-address = \"127.0.0.1:" + std::to_string(rpc_port) + "\"\n"
            "[meta]\n  dir = \"" + dir + "/meta\"\n"
            "[data]\n  dir = \"" + dir + "/data\"\n  wal-dir = \"" + dir + "/wal\"\n"
            "  query-log-enabled = false\n"
            "[monitor]\n  store-enabled = false\n"
            "[continuous_queries]\n  enabled = false\n"
            "[http]\n  bind-address = \"127.0.0.1:" + std::to_string(port_) + "\"\n"
            "  log-enabled = false\n");
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/influxd", "run", "-config", dir_.File("influxdb.conf")},
      dir_.File("influxd.log"));
  HttpClient client;
  client.set_timeout(std::chrono::milliseconds(1000));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Checking the process as well ends the wait early when influxd has quit, for example over a
  // taken port, instead of using up the 20 s.
  while (std::chrono::steady_clock::now() < deadline && process_->running()) {
    HttpResponse ping = client.Get(address_ + "/ping");
    // Any 2xx status counts; integer division maps 204 to 2.
    if (ping.answered && ping.status / 100 == 2) {
      // Whoever holds the port answers too: the answer counts only if ours still runs.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (process_->running()) return true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reached with the process alive only when the deadline has passed. New ports would not help
  // then, so the log goes into the exception.
  if (process_->running()) {
    throw std::runtime_error("influxd did not answer: " + ReadFile(dir_.File("influxd.log")));
  }
  return false;
}

Influxd::~Influxd() {
  // SIGKILL cannot be caught, so it is kept for the case where the first call gives -1.
  if (process_->Signal(SIGTERM, 10000) == -1) process_->Signal(SIGKILL, 10000);
}

// Throws when no answer arrives or the body is not JSON. The HTTP status is not looked at, so an
// error that InfluxDB reports as JSON comes back to the caller like a result.
nlohmann::json Influxd::Query(const std::string& statement, const std::string& db) {
  HttpClient client;
  // epoch=ms makes InfluxDB return times as numbers in milliseconds instead of date texts.
  std::string url = address_ + "/query?epoch=ms&q=" + UrlEncode(statement);
  if (!db.empty()) url += "&db=" + UrlEncode(db);
  HttpResponse answer = client.Get(url);
  if (!answer.answered) throw std::runtime_error(answer.error);
  return nlohmann::json::parse(answer.body);
}

void Influxd::CreateDatabase(const std::string& name) {
  Query("CREATE DATABASE \"" + name + "\"");
}

bool Influxd::HasDatabase(const std::string& name) {
  nlohmann::json answer = Query("SHOW DATABASES");
  const nlohmann::json& result = answer["results"][0];
  // InfluxDB leaves "series" out when a statement has no rows.
  if (!result.contains("series")) return false;
  for (const auto& series : result["series"]) {
    for (const auto& row : series["values"]) {
      if (row[0] == name) return true;
    }
  }
  return false;
}

std::vector<std::string> Influxd::Points(const std::string& db, const std::string& from) {
  // GROUP BY * yields one series per tag set and moves the tags out of the rows, so for a
  // measurement with one field a row is just time and value.
  nlohmann::json answer = Query("SELECT * FROM " + from + " GROUP BY *", db);
  std::vector<std::string> points;
  const nlohmann::json& result = answer["results"][0];
  if (!result.contains("series")) return points;
  for (const auto& series : result["series"]) {
    // The map sorts tags by name, which makes the text independent of the order in the answer.
    std::map<std::string, std::string> tags;
    if (series.contains("tags")) {
      for (auto it = series["tags"].begin(); it != series["tags"].end(); ++it) {
        // A tag that other series of the measurement have and this one lacks comes back as an
        // empty text; skipping it leaves only tags the point really carries.
        if (!it->get<std::string>().empty()) tags[it.key()] = it->get<std::string>();
      }
    }
    std::string tag_text;
    for (const auto& [name, value] : tags) {
      tag_text += (tag_text.empty() ? "" : ",") + name + "=" + value;
    }
    for (const auto& row : series["values"]) {
      // dump writes JSON, so a text value keeps its quotes: a number gives cpu|1000|host=a|5, a
      // text cpu|1000|host=a|"5".
      points.push_back(series["name"].get<std::string>() + "|" + row[0].dump() + "|" + tag_text +
                       "|" + row[1].dump());
    }
  }
  return points;
}

long Influxd::Write(const std::string& args, const std::string& body) {
  HttpClient client;
  HttpResponse answer = client.Post(address_ + "/write?" + args, body);
  // -1 stands for no answer at all and cannot be confused with an HTTP status.
  return answer.answered ? answer.status : -1;
}

}  // namespace metrivane::testing
