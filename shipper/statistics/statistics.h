// Throughput statistics: components report samples (lines and the time spent on them) under a
// data type to the process-wide receiver, which hands each sample to every registered user;
// a user adds samples up per type until someone takes the window out. Who reads the windows
// (the pool-sizing loop, the statistics endpoint) is theirs to decide.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace metrivane {

struct QueriesPerTime {
  std::int64_t Queries = 0;
  std::chrono::nanoseconds Time{0};

  void Add(const QueriesPerTime& other) {
    Queries += other.Queries;
    Time += other.Time;
  }
  void Reset() { *this = QueriesPerTime{}; }
};

// What GetData answers for a type that was never reported.
inline constexpr const char kNoDataCaptured[] = "No Data captuered so far";

// Totals of one window and its length.
struct StatisticsWindow {
  QueriesPerTime data;
  std::chrono::nanoseconds length{0};
};

class StatisticsUser;

class DataReceiver {
 public:
  virtual ~DataReceiver() = default;
  virtual void ReceiveQueries(const std::string& dataType, QueriesPerTime monitored) = 0;
  virtual void SetStatisticsUser(std::shared_ptr<StatisticsUser> user) = 0;
};

class StatisticsUser {
 public:
  virtual ~StatisticsUser() = default;
  // The window of `dataType` so far, and a new window starts. Nothing (kNoDataCaptured) for a
  // type never seen.
  virtual std::optional<StatisticsWindow> GetData(const std::string& dataType) = 0;
  virtual std::vector<std::string> GetDataTypes() = 0;
  virtual void ObtainQueries(const std::string& dataType, QueriesPerTime monitored) = 0;
  // Registers this user with `receiver`.
  virtual void SetDataReceiver(DataReceiver& receiver) = 0;
};

class SimpleReceiver : public DataReceiver {
 public:
  void ReceiveQueries(const std::string& dataType, QueriesPerTime monitored) override;
  void SetStatisticsUser(std::shared_ptr<StatisticsUser> user) override;

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<StatisticsUser>> users_;
};

class SimpleStatisticsUser : public StatisticsUser,
                             public std::enable_shared_from_this<SimpleStatisticsUser> {
 public:
  using Clock = std::chrono::steady_clock;

  std::optional<StatisticsWindow> GetData(const std::string& dataType) override;
  std::vector<std::string> GetDataTypes() override;
  void ObtainQueries(const std::string& dataType, QueriesPerTime monitored) override;
  // The user must be owned by a shared_ptr.
  void SetDataReceiver(DataReceiver& receiver) override;

 private:
  std::mutex mu_;
  std::map<std::string, QueriesPerTime> data_;
  std::map<std::string, Clock::time_point> collectingSince_;
};

// The process-wide receiver, created with no users at the first call.
DataReceiver& NewCmdStatisticReceiver();

}  // namespace metrivane
