// The sender loop and its failure handling.
#include "influx/worker.h"

#include <chrono>
#include <type_traits>

#include "influx/dump_file.h"
#include "influx/line_form.h"
#include "influx/stop_wait.h"
#include "logging/log.h"

namespace metrivane {
namespace {

constexpr char kNotClean[] = "One of the values is not clean..";
constexpr std::chrono::microseconds kGatherPause{200};

}  // namespace

const char* SendErrorText(SendError error) {
  switch (error) {
    case SendError::kNone: return "";
    case SendError::kBadRequest: return "400 Bad Request";
    case SendError::k500: return "Error 500";
    case SendError::kFailedToSend: return "Could not send data";
    case SendError::kHttpClient: return "Http Client got an error";
    case SendError::kInterrupted: return "Got interrupted";
  }
  return "";
}

std::string CastJobToString(const QueueItem& item, float version) {
  std::string text = std::visit(
      [version](const auto& job) -> std::string {
        using T = std::decay_t<decltype(job)>;
        if constexpr (std::is_same_v<T, PerformanceData>) {
          if (!(version >= 0.9f)) {
            GetLogger().Fatalf("This influxversion [%f] given in the config is not supportet",
                               static_cast<double>(version));
          }
          return job.String();
        } else if constexpr (std::is_same_v<T, ReadyLine>) {
          return job.text;
        } else {
          return job->Print(version);
        }
      },
      item);
  // A text without its line feed would glue onto the next line of the body.
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

InfluxWorker::InfluxWorker(int workerId, ResultQueue& jobs, InfluxWorkerSettings settings,
                           const Timings& timings, DataReceiver& statistics)
    : workerId_(workerId),
      jobs_(jobs),
      settings_(std::move(settings)),
      timings_(timings),
      statistics_(statistics) {
  Start([this](std::stop_token stop) { run(stop); });
}

InfluxWorker::~InfluxWorker() { Stop(); }

void InfluxWorker::Stop(bool take_queue) {
  take_queue_ = take_queue;
  if (!StopLoop()) return;
  running_ = false;
  GetLogger().Debug("InfluxWorker stopped");
}

void InfluxWorker::run(std::stop_token stop) {
  std::vector<QueueItem> batch;
  batch.reserve(kBatchSize);
  for (;;) {
    // Whatever waits is taken at once, under one lock: one wake-up per run of items.
    size_t before = batch.size();
    size_t got = jobs_.pop_bulk_for(batch, kBatchSize - batch.size(), timings_.sender_silence,
                                    stop);
    refuseMalformed(batch, before);
    if (stop.stop_requested()) {
      GetLogger().Debug("InfluxWorker quitting...");
      sendBuffer(batch, stop);
      return;
    }
    if (got > 0 && batch.size() < kBatchSize) {
      // Waking for every single item costs a thread switch per item; a moment's pause lets
      // the producers queue a run of them.
      WaitForStop(stop, kGatherPause);
      continue;
    }
    sendBuffer(batch, stop);
  }
}

void InfluxWorker::refuseMalformed(std::vector<QueueItem>& batch, size_t from) {
  size_t kept = from;
  for (size_t i = from; i < batch.size(); ++i) {
    const auto* ready = std::get_if<ReadyLine>(&batch[i]);
    const char* fault = ready ? LineFormFault(ready->text) : nullptr;
    if (fault == nullptr) {
      if (kept != i) batch[kept] = std::move(batch[i]);
      ++kept;
      continue;
    }
    GetLogger().Warn("Ready line refused (", fault, "): ", ready->text);
    dumpErrorQueries(std::string("Not a line of the line protocol: ") + fault,
                     {CastJobToString(batch[i], settings_.version)});
  }
  batch.erase(batch.begin() + static_cast<std::ptrdiff_t>(kept), batch.end());
}

void InfluxWorker::sendBuffer(std::vector<QueueItem>& batch, std::stop_token stop) {
  if (batch.empty()) return;
  std::vector<std::string> lines;
  lines.reserve(batch.size());
  std::string body;
  for (const QueueItem& item : batch) {
    lines.push_back(CastJobToString(item, settings_.version));
    body += lines.back();
  }
  batch.clear();

  auto start = std::chrono::steady_clock::now();
  SendError last = sendData(body, true);
  for (int step = 0; step < 3 && last != SendError::kNone; ++step) {
    if (last == SendError::kBadRequest) {
      std::vector<std::string> refused;
      for (const std::string& line : lines) {
        if (sendData(line, false) != SendError::kNone) refused.push_back(line);
      }
      dumpErrorQueries(kNotClean, refused);
      last = SendError::kNone;
      break;
    }
    if (waitForQuitOrGoOn(stop)) {
      dumpRemainingQueries(lines);
      last = SendError::kNone;
      break;
    }
    last = sendData(body, true);
  }
  if (last != SendError::kNone) dumpErrorQueries(SendErrorText(last), lines);

  statistics_.ReceiveQueries(
      "send", QueriesPerTime{static_cast<std::int64_t>(lines.size()),
                             std::chrono::steady_clock::now() - start});
}

SendError InfluxWorker::sendData(const std::string& body, bool log_response) {
  HttpResponse response = httpClient_.Post(settings_.connection, body);
  if (!response.answered) {
    GetLogger().Warn(response.error);
    return SendError::kHttpClient;
  }
  if (response.status >= 200 && response.status <= 299) return SendError::kNone;
  if (log_response) {
    GetLogger().Warnf("Influx status: %s - %s", response.status_line.c_str(),
                      response.body.c_str());
  }
  if (response.status == 500) return SendError::k500;
  if (response.status == 400) return SendError::kBadRequest;
  return SendError::kFailedToSend;
}

bool InfluxWorker::waitForQuitOrGoOn(std::stop_token stop) {
  if (!WaitForStop(stop, timings_.sender_retry_wait)) return false;
  // The stop request stays set, so every later wait of this sender sees it at once.
  GetLogger().Debug("Recived quit");
  return true;
}

void InfluxWorker::dumpErrorQueries(const std::string& message,
                                    const std::vector<std::string>& lines) {
  std::string path = ErrorFilePath(settings_.dumpFile);
  GetLogger().Warnf("Dumping queries with errors to: %s", path.c_str());
  std::vector<std::string> record;
  record.reserve(lines.size() + 1);
  record.push_back("\n\n" + message + "\n");
  record.insert(record.end(), lines.begin(), lines.end());
  std::lock_guard lock(DumpLock());
  DumpQueries(path, record);
}

void InfluxWorker::dumpRemainingQueries(std::vector<std::string> lines) {
  Logger& log = GetLogger();
  std::lock_guard lock(DumpLock());
  log.Debugf("Global queue %zu own queue %zu", jobs_.size(), lines.size());
  if (lines.empty() && (jobs_.size() == 0 || !take_queue_)) return;
  log.Debug("Saving queries to disk");
  if (take_queue_) {
    for (std::string& text : readQueriesFromQueue()) lines.push_back(std::move(text));
  }
  log.Debugf("dumping %zu queries", lines.size());
  DumpQueries(settings_.dumpFile, lines);
}

std::vector<std::string> InfluxWorker::readQueriesFromQueue() {
  std::vector<std::string> texts;
  while (std::optional<QueueItem> item = jobs_.pop_for(timings_.queue_drain_silence)) {
    texts.push_back(CastJobToString(*item, settings_.version));
  }
  return texts;
}

InfluxWorkerGenerator MakeInfluxWorkerGenerator(ResultQueue& jobs, InfluxWorkerSettings settings,
                                                const Timings& timings) {
  return [&jobs, settings, timings](int workerId) {
    return std::make_unique<InfluxWorker>(workerId, jobs, settings, timings,
                                          NewCmdStatisticReceiver());
  };
}

}  // namespace metrivane
