// Reading the dump file back at start-up.
#include "collector/metrivane/dumpfile_collector.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "logging/log.h"

namespace metrivane {
namespace {

enum class LineRead { kLine, kEnd, kTooLong, kError };

// One line without its line feed (and a carriage return before it); the text after the last
// line feed counts when it is not empty.
LineRead ReadLine(std::FILE* file, std::string* line) {
  line->clear();
  for (;;) {
    int c = std::getc(file);
    if (c == EOF) {
      if (std::ferror(file)) return LineRead::kError;
      return line->empty() ? LineRead::kEnd : LineRead::kLine;
    }
    if (c == '\n') {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return LineRead::kLine;
    }
    if (line->size() >= kMaxDumpLine) return LineRead::kTooLong;
    line->push_back(static_cast<char>(c));
  }
}

}  // namespace

DumpfileCollector::DumpfileCollector(ResultQueue& jobs, std::string dumpFile,
                                     const Timings& timings)
    : jobs_(jobs), dumpFile_(std::move(dumpFile)), timings_(timings) {
  Start([this](std::stop_token stop) { run(stop); });
}

DumpfileCollector::~DumpfileCollector() { Stop(); }

void DumpfileCollector::Stop() {
  if (StopLoop()) GetLogger().Debug("DumpfileCollector stoped");
}

void DumpfileCollector::run(std::stop_token stop) {
  Logger& log = GetLogger();
  struct stat st;
  // Only a file that is not there is fine; any other failure is reported by the open below.
  if (::stat(dumpFile_.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    log.Debugf("Dumpfile: %s not found, skipping... (Everything is fine)", dumpFile_.c_str());
    return;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(dumpFile_.c_str(), "r"),
                                                       std::fclose);
  if (!file) {
    log.Warn("open ", dumpFile_, ": ", std::strerror(errno));
    return;
  }
  log.Info("Reading Dumpfile");
  std::string line;
  LineRead read;
  bool dropped = false;
  while ((read = ReadLine(file.get(), &line)) == LineRead::kLine) {
    if (jobs_.push_for(ReadyLine{line}, timings_.dump_line_room, stop)) continue;
    if (stop.stop_requested()) return;  // the file stays for the next start
    log.Debug("Read from scanner timed out");
    dropped = true;
  }
  // Deleting the file now would lose lines: keep it, they are read again at the next start.
  if (read == LineRead::kTooLong) {
    log.Warn("Dumpfile: ", dumpFile_, " kept: a line is longer than ", kMaxDumpLine, " bytes");
  } else if (read == LineRead::kError) {
    log.Warn("Dumpfile: ", dumpFile_, " kept: ", std::strerror(errno));
  } else if (dropped) {
    log.Warn("Dumpfile: ", dumpFile_, " kept: not every line could be queued");
  } else {
    std::remove(dumpFile_.c_str());
  }
}

std::unique_ptr<DumpfileCollector> NewDumpfileCollector(ResultQueue& jobs,
                                                        const std::string& dumpFile,
                                                        const Timings& timings) {
  return std::make_unique<DumpfileCollector>(jobs, dumpFile, timings);
}

}  // namespace metrivane
