// Appending to the dump and error files.
#include "influx/dump_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging/log.h"

namespace metrivane {
namespace {

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    // write() may take less than asked: after 60 of 100 bytes the next round offers the remaining
    // 40.
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    // A signal before any byte was written is no failure, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::mutex& DumpLock() {
  static std::mutex lock;
  return lock;
}

void DumpQueries(const std::string& path, const std::vector<std::string>& texts) {
  Logger& log = GetLogger();
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    log.Critical("open ", path, ": ", std::strerror(errno));
    return;
  }
  for (const std::string& text : texts) {
    // A failed text is logged and the loop goes on, so later texts still get their turn.
    if (!WriteAll(fd, text)) log.Critical("write ", path, ": ", std::strerror(errno));
  }
  if (close(fd) != 0) log.Critical("close ", path, ": ", std::strerror(errno));
}

}  // namespace metrivane
