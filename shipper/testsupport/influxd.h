// A real InfluxDB for one test: its own folder and ports on 127.0.0.1, ready once /ping answers,
// stopped by pid. Queries go through its HTTP query endpoint.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace metrivane::testing {

class Influxd {
 public:
  Influxd();  // throws when influxd does not start and answer within 20 s
  ~Influxd();

  // "http://127.0.0.1:P", no trailing slash.
  const std::string& address() const { return address_; }
  int port() const { return port_; }

  // Runs one InfluxQL statement (against db when not empty) and returns the decoded answer.
  nlohmann::json Query(const std::string& statement, const std::string& db = "");
  void CreateDatabase(const std::string& name);
  bool HasDatabase(const std::string& name);
  // Every row of SELECT * FROM <from> in db, one text per point:
  // "measurement|time|tag=value,...|value" with tags in name order. One query takes only
  // the measurements whose value has the type of the first one, so numbers and texts are
  // asked for apart.
  std::vector<std::string> Points(const std::string& db, const std::string& from = "/.*/");
  // The status code of a POST of body to /write?<args>.
  long Write(const std::string& args, const std::string& body);

 private:
  bool TryStart();  // false when influxd ended (a port was taken)

  TempDir dir_;
  int port_ = 0;
  std::string address_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace metrivane::testing
