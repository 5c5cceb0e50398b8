// The shipper's configuration record and the reader of its INI file: sections in square
// brackets, "key = value" lines, names matched without regard to case, ";" and "#" comments
// outside double quotes. What each key means is for the components that use it.
#pragma once

#include <cstdint>
#include <string>

namespace metrivane {

// No key has a default: an absent key keeps the empty text, 0, 0.0 or false.
struct Config {
  struct {
    std::string ZurizeSpoolfileFolder;
    std::int64_t ZurizeSpoolfileWorker = 0;
    std::int64_t InfluxWorker = 0;
    std::int64_t MaxInfluxWorker = 0;
    std::string DumpFile;
    std::string MetrivaneSpoolfileFolder;
  } Main;
  struct {
    std::string LogFile;
    std::string MinSeverity;
  } Log;
  struct {
    std::string WebserverPort;
  } Monitoring;
  struct {
    std::string Address;
    std::string Arguments;
    float Version = 0.0f;
    bool CreateDatabaseIfNotExists = false;
  } Influx;
  struct {
    std::string FieldSeperator;
  } Grafana;
  struct {
    std::string Type;
    std::string Address;
  } Livestatus;
};

// Reads `path` into `config`. Any fault of the file (missing or unreadable, syntax, unknown
// section or key, a value that does not parse as its type) returns false with one message in
// `error` that names the file and, where there is one, the line.
bool ReadConfigFile(const std::string& path, Config* config, std::string* error);

// The same for a text already in memory; `name` stands for the file in messages.
bool ReadConfigText(const std::string& text, const std::string& name, Config* config, std::string* error);

}  // namespace metrivane
